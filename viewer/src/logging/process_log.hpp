#pragma once

// Logging of one viewer process: set up once, early, and kept for the process's life.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logging/log_file.hpp"

namespace quillmarsh::viewer::logging {

inline constexpr std::string_view kVersion = "0.1.87";

// The filter from QUILLMARSH_LOG (else the default), client.log under the local data folder
// when it can be opened, and the console on standard error.
void init_logging();
// The start line (arguments masked, the program path left out) and the log-file notice.
void log_start_line(std::span<const std::string> arguments);

// The process's log file, or nullptr; safe to read from a signal handler.
LogFile* process_log_file();
std::optional<std::string> log_file_path();
// "Details are in {path}", or "No log file could be written.".
std::string log_file_notice();

// A timestamped raw line straight into the file, past the filter; nothing without a file.
void write_crash_line(std::string_view text);

// The first picture of a session window is on screen; only the first call logs it.
void mark_first_frame();
bool first_frame_shown();

}  // namespace quillmarsh::viewer::logging
