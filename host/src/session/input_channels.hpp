#pragma once

// The viewer's `input` and `motion-v1` channels: events to the input worker in the order the
// viewer meant, probes acknowledged, controller results reported.

#include <memory>
#include <mutex>
#include <string>

#include "input/input_service.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/records/motion_state.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/input_channel_log.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kProbeReplyWait = std::chrono::seconds(2);

// One per session, shared by both channels; events it yields are submitted under its lock.
struct MotionState {
    std::mutex mutex;
    records::MotionReceiver receiver;
};

struct InputChannelInputs {
    std::string session_id;
    ChannelHandle channel;
    std::shared_ptr<input::InputService> input;
    std::shared_ptr<MotionState> motion;
    std::shared_ptr<std::atomic<bool>> session_ending;
};

// Sends one control message and forgets the outcome.
runtime::awaitable<void> send_control_async(ChannelHandle channel, records::ControlMessage message);

// The control message that tells the viewer about one of its controllers.
records::control::Gamepad gamepad_message(const ports::GamepadAttachResult& result);

// Waits up to 2 s for the worker's reply to a probe and answers `input-ack`; nothing without a reply.
runtime::awaitable<void> probe_acknowledgement(double sent_at, ChannelHandle channel,
                                               runtime::OneShotReceiver<ports::ProbeTimes> reply,
                                               std::shared_ptr<InputCounters> counters);

runtime::awaitable<void> input_data_channel_task(InputChannelInputs inputs);
runtime::awaitable<void> motion_channel_task(InputChannelInputs inputs);

}  // namespace quillmarsh::host::session
