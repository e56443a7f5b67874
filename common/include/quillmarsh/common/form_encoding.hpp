#pragma once

#include <string>
#include <string_view>

namespace quillmarsh {

// application/x-www-form-urlencoded text, as query strings and form bodies carry it.
std::string form_encode(std::string_view text);
// "+" is a blank and "%XY" a byte; a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view text);

}  // namespace quillmarsh
