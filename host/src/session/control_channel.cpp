#include "session/control_channel.hpp"

#include <cmath>
#include <cstdlib>

#include "ports/audio.hpp"
#include "quillmarsh/common/bounded_text.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "session/control_send.hpp"
#include "session/cursor_reporters.hpp"
#include "session/monitor_list.hpp"
#include "session/video_channel_send.hpp"
#include "session/viewer_presence.hpp"

namespace quillmarsh::host::session {
namespace {

namespace ctl = records::control;
inline constexpr log::Target kLog{"quillmarsh_host::session"};

bool synthetic_source() { return std::getenv("QUILLMARSH_SYNTHETIC") != nullptr; }

bool ask_controllers(const std::function<bool()>& available) {
    try {
        return available && available();
    } catch (...) {
        return false;
    }
}

std::string optional_number(const std::optional<double>& value, int decimals) {
    if (!value) return "?";
    return fmt::format("{:.{}f}", *value, decimals);
}

class ControlChannel {
public:
    explicit ControlChannel(ControlChannelInputs inputs) : in_(std::move(inputs)) {}

    // Dropping the task drops its helpers with it.
    ~ControlChannel() { abort_helpers(); }

    runtime::awaitable<void> run() {
        co_await on_open();
        while (auto message = co_await in_.channel->read()) {
            const std::string_view text(reinterpret_cast<const char*>(message->data.data()), message->data.size());
            auto read = records::deserialize_control_message(text);
            if (!read) continue;
            co_await on_message(std::move(*read));
        }
        co_await on_close();
    }

private:
    runtime::awaitable<void> on_open() {
        if (!cursor_task_.valid() && in_.caps.local_cursor) cursor_task_ = runtime::spawn(cursor_shape_task(in_.channel, in_.displays));
        if (!pointer_task_.valid()) {
            pointer_task_ = runtime::spawn(pointer_position_task(in_.channel, in_.displays, in_.controls, pointer_follow_));
        }
        if (!signin_task_.valid()) {
            std::function<bool()> locked = in_.secure_desktop;
            if (!locked) locked = [] { return false; };
            signin_task_ = runtime::spawn(signin_screen_watcher(in_.channel, in_.controls, std::move(locked)));
        }
        auto available = in_.controllers_available;
        auto asking = runtime::blocking([available] { return ask_controllers(available); });
        bool controllers = false;
        try {
            controllers = co_await std::move(asking);
        } catch (const std::exception&) {
            controllers = false;
        }
        records::ControlMessage config = stream_config(in_, controllers, synthetic_source());
        co_await send_control_message(in_.channel, std::move(config));
        co_await send_monitors();
    }

    // The selector when nobody else holds the display state at this moment.
    std::optional<std::uint32_t> display_selector() {
        std::unique_lock lock(in_.session_display->mutex, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return in_.session_display->state.selector;
    }

    runtime::awaitable<void> send_monitors() {
        records::ControlMessage monitors = monitor_list_message(*in_.displays, display_selector());
        co_await send_control_message(in_.channel, std::move(monitors));
    }

    runtime::awaitable<void> on_message(records::ControlMessage message) {
        if (auto* ping = std::get_if<ctl::Ping>(&message)) {
            records::ControlMessage pong = ctl::Pong{ping->sent_at};
            co_await send_control_message(in_.channel, std::move(pong));
        } else if (auto* layout = std::get_if<ctl::DisplayLayout>(&message)) {
            co_await on_display_layout(*layout);
        } else if (auto* transport = std::get_if<ctl::VideoTransport>(&message)) {
            on_video_transport(transport->transport);
        } else if (std::holds_alternative<ctl::VideoKeyframe>(message)) {
            in_.controls->keyframe_requested->store(true);
        } else if (auto* codec = std::get_if<ctl::VideoCodec>(&message)) {
            const bool h264 = records::asks_h264_only(codec->codec);
            if (in_.controls->prefer_h264.exchange(h264) != h264) {
                log::info(kLog, "the viewer chose the video codec").field("codec", bounded_text(codec->codec));
                in_.controls->reconfigure.notify_one();
            }
        } else if (auto* feedback = std::get_if<ctl::VideoFeedback>(&message)) {
            if (in_.video_channel->video_on_channel.load()) {
                in_.video_channel->channel_fec_percent.store(records::repair_percent(feedback->shard_loss));
            }
        } else if (auto* mute = std::get_if<ctl::HostMute>(&message)) {
            ports::host_mute_requested().store(mute->on);
            log::info(kLog, "the viewer asks for this computer's sound {}", mute->on ? "muted" : "on");
        } else if (auto* away = std::get_if<ctl::ViewerAway>(&message)) {
            on_away(away->away);
        } else if (auto* stats = std::get_if<ctl::ViewerStats>(&message)) {
            log_viewer_stats(*stats);
        } else if (auto* follow = std::get_if<ctl::PointerFollow>(&message)) {
            pointer_follow_->store(follow->on);
        } else if (auto* quality = std::get_if<ctl::Quality>(&message)) {
            on_quality(*quality);
        } else if (auto* monitor = std::get_if<ctl::Monitor>(&message)) {
            co_await on_monitor(*monitor);
        } else if (auto* clipboard = std::get_if<ctl::Clipboard>(&message)) {
            log::debug(kLog, "clipboard text received ({} chars); clipboard sync not wired yet", character_count(clipboard->text));
        }
        // The host's own kinds, echoed back, are ignored.
    }

    static std::size_t character_count(std::string_view text) {
        std::size_t count = 0;
        for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    }

    runtime::awaitable<void> on_display_layout(const ctl::DisplayLayout& request) {
        const std::uint32_t choice = in_.controls->monitor_choice.load();
        const std::uint32_t cap = std::min(in_.caps.max_height, in_.limits.max_height);
        auto* displays = in_.displays;
        auto display = in_.session_display;
        const auto mode = request.mode;
        const std::uint32_t width = request.width, height = request.height;
        const bool synthetic = synthetic_source();
        Result<LayoutOutcome> outcome = fail("display layout failed");
        try {
            auto job = runtime::blocking([displays, display, mode, width, height, choice, cap, synthetic] {
                return display_layout_job(*displays, *display, mode, width, height, choice, cap, synthetic);
            });
            outcome = co_await std::move(job);
        } catch (const std::exception& e) {
            outcome = fail(fmt::format("display layout failed: {}", e.what()));
        }
        ctl::DisplayLayoutResult result{.request_id = request.request_id};
        if (outcome) {
            in_.input->command();
            if (outcome->changed) in_.controls->reconfigure.notify_one();
            co_await send_monitors();
            if (outcome->size) {
                result.width = outcome->size->first;
                result.height = outcome->size->second;
            }
        } else {
            result.error = outcome.error().chain_text();
        }
        records::ControlMessage reply = std::move(result);
        co_await send_control_message(in_.channel, std::move(reply));
    }

    void on_video_transport(const std::string& transport) {
        {
            std::lock_guard lock(in_.video_channel->mutex);
            in_.video_channel->asked_transport = transport;
        }
        follow_video_path(*in_.video_channel, *in_.controls->keyframe_requested);
    }

    void on_away(bool away) {
        if (away) {
            log::info(kLog, "the viewer went to the background");
            away_timer_ = runtime::spawn(viewer_away_timer(in_.session_id, in_.session_end));
            return;
        }
        runtime::JoinHandle<void> timer = std::move(away_timer_);
        away_timer_ = {};
        if (!timer.valid()) return;
        timer.abort();
        log::info(kLog, "the viewer is back");
    }

    static void log_viewer_stats(const ctl::ViewerStats& s) {
        if (!log::enabled(kLog, log::Level::Info)) return;
        log::info(kLog,
                  "viewer, last {:.0f} s: {:.1f} fps decoded, {} dropped, {} freezes ({} ms), {:.1f}% packets lost, "
                  "jitter buffer {} ms, rtt {} ms, audio concealed {}%, decoder {}",
                  s.seconds, s.fps, s.frames_dropped, s.freezes, s.freeze_ms, s.loss_pct,
                  optional_number(s.jitter_buffer_ms, 0), optional_number(s.rtt_ms, 0),
                  optional_number(s.audio_concealed_pct, 1), bounded_text(s.decoder));
    }

    void on_quality(const ctl::Quality& q) {
        StreamControls& c = *in_.controls;
        c.quality_changed.notify_one();
        const std::uint32_t fps_cap = std::min(in_.limits.max_fps, in_.caps.max_fps);
        const std::uint32_t fps = records::clamp_fps(q.max_fps, fps_cap);
        const bool fps_changed = c.target_fps.exchange(fps) != fps;
        c.target_kbps.store(records::clamp_bitrate_kbps(q.max_bitrate_kbps, in_.limits.max_bitrate_kbps));
        bool height_changed = false;
        if (q.max_height) {
            const std::uint32_t height = records::clamp_height(*q.max_height, std::min(in_.limits.max_height, in_.caps.max_height));
            height_changed = c.target_height.exchange(height) != height;
            if (height_changed) {
                log::info(kLog, "viewer changes the stream size")
                    .field("height", height)
                    .field("kbps", q.max_bitrate_kbps)
                    .field("reason", q.reason ? bounded_text(*q.reason) : std::string("viewer request"));
            }
        }
        if (!fps_changed && !height_changed) return;
        std::optional<StreamSize> size;
        {
            std::lock_guard lock(c.stream_size_mutex);
            size = c.stream_size;
        }
        const std::uint32_t target = c.target_height.load(), cap = c.encoder_height_cap.load();
        const std::uint32_t effective = cap == 0 ? target : std::min(target, cap);
        if (StreamSize::needs_reconfigure(size, c.target_fps.load(), effective)) c.reconfigure.notify_one();
    }

    runtime::awaitable<void> on_monitor(const ctl::Monitor& request) {
        std::uint32_t index = request.index;
        auto* displays = in_.displays;
        auto display = in_.session_display;
        const bool all = request.all;
        auto job = runtime::blocking([displays, display, index, all]() -> std::pair<std::uint32_t, std::optional<Error>> {
            std::uint32_t chosen = index;
            if (all) {
                auto listed = displays->list_displays();
                const std::vector<ports::MonitorInfo> list = listed ? std::move(*listed) : std::vector<ports::MonitorInfo>{};
                if (displays->has_all_displays_bounds(list)) chosen = kAllDisplays;
            }
            std::lock_guard lock(display->mutex);
            auto rematched = displays->rematch_session_display(display->state, chosen);
            if (!rematched) return {chosen, std::move(rematched.error())};
            return {chosen, std::nullopt};
        });
        std::pair<std::uint32_t, std::optional<Error>> outcome{index, std::nullopt};
        try {
            outcome = co_await std::move(job);
        } catch (const std::exception& e) {
            outcome.second = Error(e.what());
        }
        if (outcome.second) log::warn(kLog, "display for monitor {}: {}", request.index, *outcome.second);
        in_.input->command();
        in_.controls->monitor_choice.store(outcome.first);
        in_.controls->reconfigure.notify_one();
    }

    runtime::awaitable<void> on_close() {
        cursor_task_.abort();
        auto* displays = in_.displays;
        auto display = in_.session_display;
        auto restoring = runtime::blocking([displays, display]() -> std::optional<Error> {
            std::lock_guard lock(display->mutex);
            auto restored = displays->apply_host_display_layout(display->state);
            if (!restored) return std::move(restored.error());
            return std::nullopt;
        });
        std::optional<Error> failed;
        try {
            failed = co_await std::move(restoring);
        } catch (const std::exception& e) {
            failed = Error(e.what());
        }
        if (failed) log::warn(kLog, "display restore after control channel closure: {}", *failed);
        in_.input->command();
        in_.controls->reconfigure.notify_one();
        pointer_follow_.reset();
        away_timer_.abort();
        signin_task_.abort();
        pointer_task_.abort();
    }

    void abort_helpers() {
        cursor_task_.abort();
        pointer_task_.abort();
        signin_task_.abort();
        away_timer_.abort();
    }

    ControlChannelInputs in_;
    std::shared_ptr<std::atomic<bool>> pointer_follow_ = std::make_shared<std::atomic<bool>>(false);
    runtime::JoinHandle<void> cursor_task_, pointer_task_, signin_task_, away_timer_;
};

}  // namespace

records::control::StreamConfig stream_config(const ControlChannelInputs& inputs, bool controllers, bool synthetic) {
    records::control::StreamConfig config{.max_bitrate_kbps = inputs.limits.max_bitrate_kbps,
                                          .adaptive_bitrate = true,
                                          .local_cursor = inputs.caps.local_cursor,
                                          .input_telemetry = true,
                                          .motion_transport = 1,
                                          .adaptive_resolution = true,
                                          .display_resize = !synthetic,
                                          .video_transport = 1,
                                          .all_displays = !synthetic,
                                          .controllers = controllers,
                                          .host_mute = true};
    if (inputs.packaged) config.edition = "microsoft-store";
    return config;
}

Result<LayoutOutcome> display_layout_job(ports::Displays& displays, display::SessionDisplay& display,
                                         records::control::LayoutMode mode, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t monitor_choice, std::uint32_t height_cap, bool synthetic) {
    std::lock_guard lock(display.mutex);
    const std::uint64_t before = display.state.change_counter;
    LayoutOutcome outcome;
    if (mode == records::control::LayoutMode::Restore) {
        auto restored = displays.apply_host_display_layout(display.state);
        if (!restored) return fail(std::move(restored.error()));
    } else {
        if (synthetic) return fail(kLayoutMatchUnavailable);
        auto matched = displays.match_display_to_viewer(display.state, monitor_choice, width, height, height_cap);
        if (!matched) return fail(std::move(matched.error()));
        outcome.size = *matched;
    }
    outcome.changed = display.state.change_counter != before;
    return outcome;
}

runtime::awaitable<void> control_channel_task(ControlChannelInputs inputs) {
    ControlChannel channel(std::move(inputs));
    co_await channel.run();
}

}  // namespace quillmarsh::host::session
