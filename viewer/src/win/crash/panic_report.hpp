#pragma once

// Panics: a raw report with a backtrace in the log, the header on standard error, the window's
// notice and a message box, as the thread and the first frame decide.

#include <functional>
#include <string>
#include <string_view>

#include "quillmarsh/runtime/panic.hpp"

namespace quillmarsh::viewer::win::crash {

struct PanicFacts {
    std::string thread;     // "main", the thread's name or "unnamed"
    std::string backtrace;  // one numbered frame per line
    bool first_frame = false;
    std::string notice;     // log_file_notice()
};

struct PanicOutput {
    std::string log_line;  // for write_crash_line
    std::string stderr_line;
    std::string window_notice;  // empty: none
    std::string box;            // empty: none
};

// What one panic leaves where, secrets masked; `notifier_filled` says whether a window listens.
PanicOutput panic_output(const runtime::PanicInfo& panic, const PanicFacts& facts, bool notifier_filled);

// The process panic hook: runtime panics and exceptions that reach std::terminate.
void install_panic_hook();
// The window's notifier of panics on worker threads; filled once.
void install_panic_notifier(std::function<void(std::string)> notifier);

}  // namespace quillmarsh::viewer::win::crash
