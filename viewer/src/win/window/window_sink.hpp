#pragma once

// The session's way into the window. It runs on the session's tasks: every change the window must show
// is stored in the window state and followed by a wake-up.

#include <functional>
#include <optional>

#include "ports/session.hpp"
#include "win/window/shell.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

// The audio player, when the sound side has made one.
struct AudioHooks {
    // Hands an Opus packet to the player; false without a player.
    std::function<bool(std::vector<std::uint8_t>, std::uint16_t lost)> on_packet;
    // The player's queue depth in milliseconds; none without a player or a rate.
    std::function<std::optional<double>()> queue_ms;
};

class WindowSink final : public ports::SessionSink {
public:
    WindowSink(WindowState& state, Shell& shell, AudioHooks audio = {}) : state_(state), shell_(shell), audio_(std::move(audio)) {}

    void deliver_access_unit(ports::AccessUnit unit) override;
    void deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) override;
    void deliver_session_event(ports::SessionEvent event) override;
    void deliver_control_message(records::ControlMessage message) override;
    void report_unreachable(std::string text) override;

private:
    WindowState& state_;
    Shell& shell_;
    AudioHooks audio_;
};

}  // namespace quillmarsh::viewer::window
