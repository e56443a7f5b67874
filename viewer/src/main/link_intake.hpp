#pragma once

#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::main {

// One line from `fd` (up to and including the first line feed, or to the end of input), of any length,
// valid UTF-8, Unicode white space trimmed at both ends; nothing after the line is read. Fails with
// "reading the link" and the cause.
Result<std::string> read_link_line(int fd);

}  // namespace quillmarsh::viewer::main
