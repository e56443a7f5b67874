#pragma once

#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::main {

// The longest link line taken from standard input; a grant link is a few kilobytes.
inline constexpr std::size_t kMaxLinkBytes = 64 * 1024;

// One line from `fd` (up to and including the first line feed, or to the end of input), valid
// UTF-8, white space trimmed at both ends; nothing after the line is read. Fails with
// "reading the link" and the cause.
Result<std::string> read_link_line(int fd);

}  // namespace quillmarsh::viewer::main
