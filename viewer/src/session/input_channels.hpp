#pragma once

// Carries the window's input to the host on `input` and `motion-v1`, probes the host's input
// worker while it reports input telemetry, and tells the session loop why input stopped.

#include <memory>
#include <string>

#include "ports/session.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/channel_events.hpp"
#include "session/shared_state.hpp"

namespace quillmarsh::viewer::session {

using InputEvent = records::InputMessage;

inline constexpr std::chrono::seconds kInputOpenLimit{25};

struct InputInputs {
    ChannelFeed input;
    ChannelFeed motion;
    runtime::Receiver<InputEvent> window_input;
    std::shared_ptr<ports::SessionSink> sink;
    runtime::Sender<std::string> end;
    std::shared_ptr<SessionShared> shared;
};

runtime::awaitable<void> input_channels_task(InputInputs inputs);

}  // namespace quillmarsh::viewer::session
