#pragma once

// How commands report on standard output: plain lines and one-line JSON results.

#include <string>
#include <string_view>

namespace quillmarsh::host::output {

// The text and a line feed on standard output, flushed. A failed write ends the process, except
// that a process without standard output drops the line; a failed flush is ignored.
void print_line(std::string_view text);

// The failure object {"error":…,"ok":false,"reason":…} as one compact line, without its line feed.
std::string json_failure_line(std::string_view reason, std::string_view error);

}  // namespace quillmarsh::host::output
