#include "logging/process_log.hpp"

#include <atomic>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include "logging/crash_timestamp.hpp"
#include "logging/redact.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/known_folders.hpp"
#include "quillmarsh/platform/package_identity.hpp"

namespace quillmarsh::viewer::logging {
namespace {

constexpr log::Target kLog{"quillmarsh_client::logging"};
// "info", then the WebRTC stack itself and its protocol layers at warn.
constexpr std::string_view kDefaultFilter = "info,quillmarsh_rtc::peer_connection=warn,quillmarsh_rtc=warn";

std::atomic<LogFile*> g_file{nullptr};
std::atomic<bool> g_first_frame{false};

std::unique_ptr<LogFile> open_log_file() {
    auto folder = platform::known_folder_path(platform::KnownFolder::LocalAppData);
    if (!folder) return nullptr;
    const auto logs = *folder / "Quillmarsh" / "logs";
    if (!create_private_folders(logs)) return nullptr;
    return LogFile::open(logs / "client.log");
}

void write_stderr(std::string_view line) {
    while (!line.empty()) {
        const ssize_t done = ::write(STDERR_FILENO, line.data(), line.size());
        if (done <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(done));
    }
}

}  // namespace

void init_logging() {
    const char* directives = std::getenv("QUILLMARSH_LOG");
    std::optional<log::Filter> filter = directives ? log::Filter::parse(directives) : std::nullopt;
    if (!filter) filter = log::Filter::parse(kDefaultFilter);

    std::vector<std::shared_ptr<log::Sink>> sinks;
    if (auto file = open_log_file()) {
        LogFile* expected = nullptr;
        LogFile* raw = file.get();
        if (g_file.compare_exchange_strong(expected, raw)) {
            file.release();  // kept for the process's life, as signal handlers may reach it
            sinks.push_back(log::line_sink([raw](std::string_view line) { raw->write(line); }, false));
        }
    }
    sinks.push_back(log::line_sink(write_stderr, log::colours_wanted()));
    log::install(std::move(*filter), log::tee_sink(std::move(sinks)));
}

void log_start_line(std::span<const std::string> arguments) {
    std::vector<std::string> shown;
    for (std::size_t i = 1; i < arguments.size(); ++i) shown.push_back(redact_arguments(arguments[i]));
    const char* channel = platform::has_package_identity() ? "Microsoft Store" : "direct download";
    log::info(kLog, "Quillmarsh viewer {} ({} {}, {}) started, pid {}, arguments: [{}]", kVersion, "windows", "x86_64",
              channel, ::getpid(), fmt::join(shown, " "));
    if (auto path = log_file_path()) {
        log::info(kLog, "log file {}", *path);
    } else {
        log::warn(kLog, "no log file: only stderr");
    }
}

LogFile* process_log_file() { return g_file.load(std::memory_order_acquire); }

std::optional<std::string> log_file_path() {
    if (LogFile* file = process_log_file()) return file->path();
    return std::nullopt;
}

std::string log_file_notice() {
    if (auto path = log_file_path()) return fmt::format("Details are in {}", *path);
    return "No log file could be written.";
}

void write_crash_line(std::string_view text) {
    LogFile* file = process_log_file();
    if (file == nullptr) return;
    while (text.ends_with('\n')) text.remove_suffix(1);
    char stamp[kCrashTimestampLength];
    format_crash_timestamp(unix_milliseconds(), stamp);
    file->write(fmt::format("{} {}\n", std::string_view(stamp, sizeof stamp), text));
}

void mark_first_frame() {
    if (!g_first_frame.exchange(true)) log::info(kLog, "first frame on screen");
}

bool first_frame_shown() { return g_first_frame.load(); }

}  // namespace quillmarsh::viewer::logging
