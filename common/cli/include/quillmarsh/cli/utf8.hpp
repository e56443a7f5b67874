#pragma once

#include <string>
#include <string_view>

namespace quillmarsh::cli {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// The text with each ill-formed sequence replaced by U+FFFD, for echoing arguments.
std::string lossy_utf8(std::string_view text);

}  // namespace quillmarsh::cli
