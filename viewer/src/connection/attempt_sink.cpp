#include "connection/attempt_sink.hpp"

namespace quillmarsh::viewer::connection {

bool AttemptSink::current() const { return handle_.generation() == attempt_ && !handle_.closing(); }

void AttemptSink::deliver_access_unit(ports::AccessUnit unit) {
    if (current()) window_sink_->deliver_access_unit(std::move(unit));
}

void AttemptSink::deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) {
    if (current()) window_sink_->deliver_audio_packet(std::move(payload), lost);
}

void AttemptSink::deliver_session_event(ports::SessionEvent event) {
    if (!current()) return;
    if (std::holds_alternative<ports::event::Connected>(event)) handle_.set_connected(true);
    if (const auto* ended = std::get_if<ports::event::Ended>(&event); ended && !handle_.connected()) {
        if (current()) window_sink_->report_unreachable(ended->reason);
        return;
    }
    window_sink_->deliver_session_event(std::move(event));
}

void AttemptSink::deliver_control_message(records::ControlMessage message) {
    if (current()) window_sink_->deliver_control_message(std::move(message));
}

}  // namespace quillmarsh::viewer::connection
