#pragma once

// The session's task on the viewer's `control` channel.

#include <functional>
#include <memory>

#include "ports/displays.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

struct ControlChannelInputs {
    ChannelHandle channel;
    records::ViewerCapabilities caps;
    HostLimits limits;
    std::shared_ptr<SessionDisplayLock> session_display;
    ports::Displays* displays = nullptr;
    // Blocking: whether virtual controllers can be offered.
    std::function<bool()> controllers_available;
    bool packaged = false;
};

// The host's offer to the viewer, sent when the channel opens.
records::control::StreamConfig stream_config(const ControlChannelInputs& inputs, bool controllers, bool synthetic);

// Tells the viewer what this host offers and which displays it has, then reads the channel until
// it closes.
runtime::awaitable<void> control_channel_task(ControlChannelInputs inputs);

}  // namespace quillmarsh::host::session
