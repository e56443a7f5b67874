#include "main/headless.hpp"

#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "bridge/failure_class.hpp"
#include "quillmarsh/runtime/select.hpp"

namespace quillmarsh::viewer::main {
namespace {

constexpr auto kEndWait = std::chrono::seconds(3);

struct SessionEnded {
    runtime::Notified notified;
};
struct Interrupted {
    runtime::Notified notified;
};
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

std::string milliseconds(const std::optional<double>& value) {
    return value ? fmt::format("{:.1f} ms", *value) : std::string("-");
}

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;  // a failed write is ignored; the next one is still tried
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

// A session's own end fails the run when the viewer counts it a failure (no path, the connection closed), or
// when it came before any picture and the host did not say it was busy (it never answered, its answer failed).
Result<void> judge_end(const std::string& reason, bool pictures) {
    const bool failed = bridge::classify_session_end(reason).first == bridge::ConnectionState::Failed;
    const bool busy = bridge::classify_failure(reason) == bridge::FailureReason::HostBusy;
    if (failed || (!pictures && !busy)) return fail(fmt::format("the session ended: {}", reason));
    return {};
}

}  // namespace

HeadlessSink::HeadlessSink(int dump_fd, Print print) : dump_fd_(dump_fd), print_(std::move(print)) {}

HeadlessSink::~HeadlessSink() {
    if (dump_fd_ >= 0) ::close(dump_fd_);
}

void HeadlessSink::deliver_access_unit(ports::AccessUnit unit) {
    if (unit.keyframe) {
        keyframes_.fetch_add(1);
        pictures_.store(true);
    }
    if (dump_fd_ < 0) return;
    std::lock_guard lock(dump_mutex_);
    for (const auto& nal : unit.nal_units) {
        write_all(dump_fd_, kStartCode, sizeof kStartCode);
        write_all(dump_fd_, nal.data(), nal.size());
    }
}

void HeadlessSink::deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t) { audio_packets_.fetch_add(1); }

void HeadlessSink::deliver_session_event(ports::SessionEvent event) {
    if (const auto* ended = std::get_if<ports::event::Ended>(&event)) {
        print_(fmt::format("ended: {}\n", ended->reason));
        {
            std::lock_guard lock(end_mutex_);
            if (!end_reason_) end_reason_ = ended->reason;
        }
        ended_.notify_one();
    } else if (const auto* stats = std::get_if<ports::event::Stats>(&event)) {
        print_(stats_line(stats->stats));
    } else if (!std::holds_alternative<ports::event::Transfer>(event)) {  // several a second, nothing to print
        print_(ports::debug_text(event) + "\n");
    }
}

std::optional<std::string> HeadlessSink::end_reason() const {
    std::lock_guard lock(end_mutex_);
    return end_reason_;
}

std::string HeadlessSink::stats_line(const ports::VideoStats& s) const {
    return fmt::format("video {} fps {} kbit/s | rtt {} | host frame age {} | losses {} dropped {} | keyframes {} | audio packets {}\n",
                       s.fps, s.kbps, milliseconds(s.rtt_ms), milliseconds(s.host_frame_age_ms), s.losses,
                       s.frames_dropped, keyframes_.load(), audio_packets_.load());
}

std::optional<runtime::Instant> deadline_after(runtime::Instant start, std::uint64_t seconds) {
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(runtime::Instant::max() - start).count();
    if (room < 0 || seconds > static_cast<std::uint64_t>(room)) return std::nullopt;
    return start + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

runtime::awaitable<Result<void>> run_headless_connect(ports::ConnectOptions options, ports::SessionGrant grant,
                                                      std::optional<std::filesystem::path> dump, std::uint64_t seconds,
                                                      ports::ConnectSession connect, runtime::Notify interrupted, Print print) {
    int dump_fd = -1;
    if (dump) {
        dump_fd = ::open(dump->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (dump_fd < 0) co_return fail(Error::from_errno(errno));
    }
    auto sink = std::make_shared<HeadlessSink>(dump_fd, print);
    runtime::Notify ended = sink->ended();
    print(fmt::format("connecting to {} ({})\n", grant.name, grant.device_id));
    auto connecting = connect(grant, options, sink);
    auto session = co_await std::move(connecting);
    if (!session) co_return fail(std::move(session.error()));

    const std::optional<runtime::Instant> deadline = deadline_after(runtime::now(), seconds);
    auto time_up = runtime::sleep_until(deadline);
    auto session_ended = runtime::as<SessionEnded>(ended.notified());
    auto ctrl_c = runtime::as<Interrupted>(interrupted.notified());
    auto waiting = runtime::select(std::move(time_up), std::move(session_ended), std::move(ctrl_c));
    auto waited = co_await std::move(waiting);
    if (std::holds_alternative<SessionEnded>(waited)) {
        // A run of no time asks for no picture, whichever of its end and the session's comes first.
        co_return judge_end(sink->end_reason().value_or(""), sink->showed_pictures() || seconds == 0);
    }

    (*session)->close_exchange();
    (*session)->stop();
    auto end_wait = runtime::sleep(kEndWait);
    auto end_notice = ended.notified();
    auto ending = runtime::select(std::move(end_notice), std::move(end_wait));
    co_await std::move(ending);
    // A run of no time asks for no picture, and Ctrl-C is the user's own end.
    if (std::holds_alternative<runtime::Elapsed>(waited) && seconds > 0 && !sink->showed_pictures()) {
        co_return fail(fmt::format("no picture arrived in {} s", seconds));
    }
    co_return Result<void>{};
}

}  // namespace quillmarsh::viewer::main
