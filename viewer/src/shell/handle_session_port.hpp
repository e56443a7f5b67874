#pragma once

// The shell's session commands over the window's session handle: a running session is one the
// handle holds now, and each command reaches it through the handle or the session itself.

#include <functional>
#include <memory>

#include "ports/session_handle.hpp"
#include "shell/session_port.hpp"

namespace quillmarsh::viewer::shell {

// The exchange the shell works with for one running session.
using ExchangeFor = std::function<std::shared_ptr<ShellExchange>(const std::shared_ptr<ports::Session>&)>;

// The session's own exchange, with this device's clipboard; MissingExchange for a session without one.
ExchangeFor session_exchange_for();

class HandleSessionPort final : public SessionPort {
public:
    explicit HandleSessionPort(ports::SessionHandle& handle, ExchangeFor exchange_for = session_exchange_for())
        : handle_(handle), exchange_for_(std::move(exchange_for)) {}

    std::optional<SessionView> snapshot() override;
    void send(ports::InputMessage message) override { handle_.send(std::move(message)); }
    void disconnect() override { handle_.disconnect(); }
    void apply_settings(const json::Value& settings) override;
    void set_host_mute(bool on) override { handle_.set_host_mute(on); }
    void set_force_h264(bool on) override { handle_.set_force_h264(on); }
    // set_force_h264(false) already asks the running session for "auto", which it refuses once
    // H.265 failed to decode here; nothing is left to do.
    void allow_h265_again() override {}
    bool apply_display(bool all, std::uint32_t index) override;
    void send_display_layout(const DisplayLayoutRequest& request) override;
    void send_viewer_stats(const records::control::ViewerStats& report) override;
    void set_gamepads_allowed(bool allowed) override { handle_.set_gamepads_allowed(allowed); }

private:
    ports::SessionHandle& handle_;
    const ExchangeFor exchange_for_;
};

}  // namespace quillmarsh::viewer::shell
