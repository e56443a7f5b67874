#include "win/crash/panic_report.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>

#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include "bridge/redact_text.hpp"
#include "logging/process_log.hpp"
#include "win/crash/fatal_message.hpp"
#include "win/crash/thread_label.hpp"

namespace quillmarsh::viewer::win::crash {
namespace {

std::mutex g_notifier_mutex;
std::function<void(std::string)> g_notifier;

std::string capture_backtrace() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += fmt::format("{:>4}: {}\n", i, symbols ? symbols[i] : "?");
    }
    std::free(symbols);
    return text;
}

void on_panic(const runtime::PanicInfo& panic) {
    char thread_buffer[16];
    PanicFacts facts{std::string(current_thread_label(thread_buffer, sizeof thread_buffer)), capture_backtrace(),
                     logging::first_frame_shown(), logging::log_file_notice()};
    std::function<void(std::string)> notifier;
    {
        std::lock_guard lock(g_notifier_mutex);
        notifier = g_notifier;
    }
    const PanicOutput out = panic_output(panic, facts, static_cast<bool>(notifier));
    logging::write_crash_line(out.log_line);
    (void)!::write(STDERR_FILENO, out.stderr_line.data(), out.stderr_line.size());
    if (!out.window_notice.empty()) notifier(out.window_notice);
    if (!out.box.empty()) present_fatal(out.box);
}

[[noreturn]] void on_terminate() {
    if (auto error = std::current_exception()) runtime::report_panic(error);
    std::abort();
}

}  // namespace

PanicOutput panic_output(const runtime::PanicInfo& panic, const PanicFacts& facts, bool notifier_filled) {
    using bridge::redact_secrets_in_text;
    const std::string message = redact_secrets_in_text(panic.message);
    const std::string header = fmt::format("PANIC on thread '{}' at {}: {}", redact_secrets_in_text(facts.thread),
                                           redact_secrets_in_text(panic.location), message);
    PanicOutput out;
    out.log_line = fmt::format("{}\nbacktrace:\n{}", header, redact_secrets_in_text(facts.backtrace));
    out.stderr_line = header + "\n";
    if (facts.thread != "main") {
        if (notifier_filled) out.window_notice = fmt::format("Internal error: {}. {}", message, facts.notice);
        if (facts.first_frame) return out;
    }
    const char* title = facts.first_frame ? "Quillmarsh stopped" : "Quillmarsh could not start";
    out.box = fmt::format("{}: {}\n\n{}", title, message, facts.notice);
    return out;
}

void install_panic_hook() {
    runtime::set_panic_hook(on_panic);
    std::set_terminate(on_terminate);
}

void install_panic_notifier(std::function<void(std::string)> notifier) {
    std::lock_guard lock(g_notifier_mutex);
    if (!g_notifier) g_notifier = std::move(notifier);
}

}  // namespace quillmarsh::viewer::win::crash
