#pragma once

// What the shell asks of the window's session handle and of the running session.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ports/session.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/control.hpp"
#include "shell/exchange_port.hpp"

namespace quillmarsh::viewer::shell {

// The running session as the shell sees it.
struct SessionView {
    std::shared_ptr<ShellExchange> exchange;  // none when the session has no exchange
    std::optional<std::string> host_platform;  // "windows", "macos" or "linux"
    bool relay = false;
};

struct DisplayLayoutRequest {
    std::uint32_t request_id = 0;
    bool restore = false;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const DisplayLayoutRequest&, const DisplayLayoutRequest&) = default;
};

class SessionPort {
public:
    virtual ~SessionPort() = default;
    virtual std::optional<SessionView> snapshot() = 0;
    virtual void send(ports::InputMessage message) = 0;
    virtual void disconnect() = 0;
    // The stream limits built from the settings map.
    virtual void apply_settings(const json::Value& settings) = 0;
    virtual void set_host_mute(bool on) = 0;
    virtual void set_force_h264(bool on) = 0;
    // A running session may prefer H.265 again.
    virtual void allow_h265_again() = 0;
    // Whether the running session took the request to stream a display (or all of them).
    virtual bool apply_display(bool all, std::uint32_t index) = 0;
    virtual void send_display_layout(const DisplayLayoutRequest& request) = 0;
    virtual void send_viewer_stats(const records::control::ViewerStats& report) = 0;
    virtual void set_gamepads_allowed(bool allowed) = 0;
};

}  // namespace quillmarsh::viewer::shell
