#pragma once

// The session's task on the viewer's `control` channel.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "input/input_service.hpp"
#include "ports/displays.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr const char* kLayoutMatchUnavailable = "Desktop layout matching is not available on this host yet";

struct ControlChannelInputs {
    ChannelHandle channel;
    std::string session_id;
    runtime::Sender<std::string> session_end;
    records::ViewerCapabilities caps;
    HostLimits limits;
    std::shared_ptr<StreamControls> controls = std::make_shared<StreamControls>();
    std::shared_ptr<display::SessionDisplay> session_display;
    std::shared_ptr<input::InputService> input;
    std::shared_ptr<VideoChannelState> video_channel = std::make_shared<VideoChannelState>();
    ports::Displays* displays = nullptr;
    // Blocking: whether virtual controllers can be offered.
    std::function<bool()> controllers_available;
    // Whether the sign-in screen (a secure desktop) is up.
    std::function<bool()> secure_desktop;
    bool packaged = false;
};

// The host's offer to the viewer, sent when the channel opens.
records::control::StreamConfig stream_config(const ControlChannelInputs& inputs, bool controllers, bool synthetic);

struct LayoutOutcome {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    bool changed = false;
};
// The blocking part of a `display-layout` request, under the display lock.
Result<LayoutOutcome> display_layout_job(ports::Displays& displays, display::SessionDisplay& display,
                                         records::control::LayoutMode mode, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t monitor_choice, std::uint32_t height_cap, bool synthetic);

// Serves the viewer's requests in arrival order until the channel closes, then gives the desktop
// its own layout back and lets go of held input. A cancelled task does neither.
runtime::awaitable<void> control_channel_task(ControlChannelInputs inputs);

}  // namespace quillmarsh::host::session
