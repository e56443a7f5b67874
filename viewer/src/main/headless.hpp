#pragma once

// The headless receiver: a session without a window that prints a line per session event,
// optionally dumps the video as Annex B, and ends after its time, on Ctrl-C or with the session.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ports/session.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::main {

using Print = std::function<void(std::string_view line)>;

class HeadlessSink final : public ports::SessionSink {
public:
    HeadlessSink(int dump_fd, Print print);
    ~HeadlessSink() override;

    void deliver_access_unit(ports::AccessUnit unit) override;
    void deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) override;
    void deliver_session_event(ports::SessionEvent event) override;
    void deliver_control_message(records::ControlMessage) override {}
    void report_unreachable(std::string) override {}

    runtime::Notify ended() const { return ended_; }
    // The reason of the session's end, once it has reported one.
    std::optional<std::string> end_reason() const;
    // Whether a key frame arrived, so a window would have shown a picture.
    bool showed_pictures() const { return pictures_.load(); }

private:
    std::string stats_line(const ports::VideoStats& stats) const;

    std::mutex dump_mutex_;
    int dump_fd_;
    Print print_;
    runtime::Notify ended_;
    mutable std::mutex end_mutex_;
    std::optional<std::string> end_reason_;
    std::atomic<bool> pictures_{false};
    std::atomic<std::uint32_t> keyframes_{0};
    std::atomic<std::uint32_t> audio_packets_{0};
};

// The instant `seconds` after `start`, or none when that lies beyond the clock's range (no limit).
std::optional<runtime::Instant> deadline_after(runtime::Instant start, std::uint64_t seconds);

// `interrupted` is notified on Ctrl-C. A run fails when its session ended for a failure, or ran out its time
// without a picture, so a script can tell a stream received from none.
runtime::awaitable<Result<void>> run_headless_connect(ports::ConnectOptions options, ports::SessionGrant grant,
                                                      std::optional<std::filesystem::path> dump, std::uint64_t seconds,
                                                      ports::ConnectSession connect, runtime::Notify interrupted, Print print);

}  // namespace quillmarsh::viewer::main
