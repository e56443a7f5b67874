#pragma once

// A log file written through one descriptor of our own: opened close-on-exec, so that a process the
// program starts (a replacement host, a helper) never holds it, and each line in one write.

#include <memory>
#include <string>

#include <spdlog/sinks/sink.h>

namespace quillmarsh::log {

// Appends, or starts the file empty with `truncate`; none when the file cannot be opened.
std::shared_ptr<spdlog::sinks::sink> open_log_file_sink(const std::string& path, bool truncate);

}  // namespace quillmarsh::log
