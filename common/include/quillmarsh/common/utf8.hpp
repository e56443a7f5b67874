#pragma once

#include <string>

namespace quillmarsh {

// Appends one code point as UTF-8; the caller has checked it is a scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quillmarsh
