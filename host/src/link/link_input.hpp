#pragma once

#include <string>

namespace quillmarsh::host::link {

inline constexpr std::size_t kMaxInputLine = 4097;

// One line from a file descriptor (standard input for `link finish` and `link confirm`): at most
// 4097 bytes up to and including the first line feed, which is removed. Empty when no line feed
// comes within the limit, when the bytes are not UTF-8, or when reading fails.
std::string read_input_line(int fd);

}  // namespace quillmarsh::host::link
