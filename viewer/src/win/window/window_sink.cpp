#include "win/window/window_sink.hpp"

#include "quillmarsh/common/log.hpp"
#include "win/window/host_cursor.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};

}  // namespace

void WindowSink::deliver_access_unit(ports::AccessUnit unit) {
    std::lock_guard guard(state_.video_lock);
    if (state_.access_unit_sender) state_.access_unit_sender->send(std::move(unit));
}

void WindowSink::deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) {
    if (!audio_.on_packet || !audio_.on_packet(std::move(payload), lost)) return;
    if (!state_.audio_seen.exchange(true)) shell_.note_audio_started();
}

void WindowSink::deliver_session_event(ports::SessionEvent event) {
    if (const auto* stats = std::get_if<ports::event::Stats>(&event)) {
        StatsForShell out;
        out.stats = stats->stats;
        out.stream_size = {state_.stream_width.load(), state_.stream_height.load()};
        out.presented = state_.presented_frames.exchange(0);
        if (audio_.queue_ms) out.audio_queue_ms = audio_.queue_ms();
        out.decoder_label = shell_.renderer_label() == "Direct3D 11 \u00b7 software decoder" ? "Media Foundation (software)"
                                                                                              : "Media Foundation (hardware)";
        shell_.publish_stats(out);
    }
    if (const auto* ended = std::get_if<ports::event::Ended>(&event)) {
        log::info(kLog, "session ended: {}", ended->reason);
        state_.clear_host_cursor_hidden();
    }
    if (shell_.on_connection_event(event)) state_.post(wake::kEnterFullScreen);
    {
        std::lock_guard guard(state_.status_lock);
        window_status_text(state_.texts, event);
    }
    state_.post(wake::kOverlayText);
}

void WindowSink::deliver_control_message(records::ControlMessage message) {
    shell_.show_host_notice(message);
    namespace c = records::control;
    if (const auto* config = std::get_if<c::StreamConfig>(&message)) {
        log::info(kLog, "host cursor configuration").field("local_cursor", config->local_cursor);
        state_.host_draws_cursor = !config->local_cursor;
    } else if (const auto* video = std::get_if<c::HostVideo>(&message)) {
        std::lock_guard guard(state_.status_lock);
        state_.texts.host_encoder = video->encoder.value_or("");
        state_.texts.host_fec_percent = video->fec_percent;
    } else if (const auto* cursor = std::get_if<c::Cursor>(&message)) {
        if (state_.host_cursor_hidden.exchange(!cursor->visible) != !cursor->visible) state_.entered_at = 0;
        if (cursor->png) {
            if (auto built = build_host_cursor(*cursor, state_.dpi.load())) {
                std::lock_guard guard(state_.cursor_lock);
                state_.host_cursor = std::move(*built);
            }
        }
        state_.post(wake::kPointerState);
    }
}

void WindowSink::report_unreachable(std::string detail) {
    const auto& target = state_.session.target();
    const std::string name = target ? target->name : "Quillmarsh";
    log::warn(kLog, "could not reach {}: {}", name, detail);
    state_.clear_host_cursor_hidden();
    shell_.report_connect_failure(detail);
    {
        std::lock_guard guard(state_.status_lock);
        state_.texts.status_text = fmt::format("Could not reach {}: {}", name, detail);
    }
    state_.post(wake::kOverlayText);
    {
        std::lock_guard guard(state_.connect_failure_lock);
        state_.connect_failure_text = detail;
    }
    state_.post(wake::kConnectFailure);
}

}  // namespace quillmarsh::viewer::window
