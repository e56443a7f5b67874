#pragma once

// The home window's shell has no session: nothing runs, every command is dropped.

#include "shell/session_port.hpp"

namespace quillmarsh::viewer::main {

class NoSessionPort final : public shell::SessionPort {
public:
    std::optional<shell::SessionView> snapshot() override { return std::nullopt; }
    void send(ports::InputMessage) override {}
    void disconnect() override {}
    void apply_settings(const json::Value&) override {}
    void set_host_mute(bool) override {}
    void set_force_h264(bool) override {}
    void allow_h265_again() override {}
    bool apply_display(bool, std::uint32_t) override { return false; }
    void send_display_layout(const shell::DisplayLayoutRequest&) override {}
    void send_viewer_stats(const records::control::ViewerStats&) override {}
    void set_gamepads_allowed(bool) override {}
};

}  // namespace quillmarsh::viewer::main
