#include "win/window/attempt_forwarder.hpp"

namespace quillmarsh::viewer::window {

bool AttemptForwarder::current() const { return handle_.generation() == attempt_ && !handle_.closing(); }

void AttemptForwarder::deliver_access_unit(ports::AccessUnit unit) {
    if (current()) window_sink_->deliver_access_unit(std::move(unit));
}

void AttemptForwarder::deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) {
    if (current()) window_sink_->deliver_audio_packet(std::move(payload), lost);
}

void AttemptForwarder::deliver_session_event(ports::SessionEvent event) {
    if (!current()) return;
    if (std::holds_alternative<ports::event::Connected>(event)) handle_.set_connected(true);
    if (const auto* ended = std::get_if<ports::event::Ended>(&event); ended && !handle_.connected()) {
        if (current()) window_sink_->report_unreachable(ended->reason);
        return;
    }
    window_sink_->deliver_session_event(std::move(event));
}

void AttemptForwarder::deliver_control_message(records::ControlMessage message) {
    if (current()) window_sink_->deliver_control_message(std::move(message));
}

}  // namespace quillmarsh::viewer::window
