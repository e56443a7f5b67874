#pragma once

// The viewer's end of the `control` channel: sends what the session queues, pings the host for
// the round trip, answers its pings, and keeps the shared state current from the host's reports.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/channel_events.hpp"
#include "session/shared_state.hpp"

namespace quillmarsh::viewer::session {

using Cell = std::shared_ptr<std::atomic<std::uint32_t>>;

struct ControlInputs {
    bool hevc_offered = false;
    bool host_mute_default = true;
    std::uint32_t first_target_kbps = 0;
    ChannelFeed control;
    runtime::Receiver<records::ControlMessage> control_out;
    std::shared_ptr<ports::SessionSink> sink;
    Cell round_trip_tenths_ms;
    Cell host_frame_age_tenths_ms;
    std::shared_ptr<SessionShared> shared;
};

// What the task does with each source, apart from the channel itself.
class ControlHandler {
public:
    ControlHandler(const ControlInputs& inputs);

    // The ping to try now, if any; `ping_sent` when it went out.
    std::optional<records::ControlMessage> tick(double now_ms) const;
    void ping_sent(double now_ms) { ping_outstanding_ = now_ms; }
    // The messages to send when the channel opens, the queued ones that were waiting included.
    std::vector<records::ControlMessage> opening(std::vector<records::ControlMessage> waiting);
    // The host's message: what to send back.
    std::vector<records::ControlMessage> received(const records::ControlMessage& message, double now_ms);
    bool opened() const { return opened_; }

private:
    bool hevc_offered_;
    bool host_mute_default_;
    std::uint32_t first_target_kbps_;
    Cell round_trip_;
    Cell frame_age_;
    std::shared_ptr<SessionShared> shared_;
    bool opened_ = false;
    std::optional<double> ping_outstanding_;
};

runtime::awaitable<void> run_control_channel(ControlInputs inputs);

// The exchange request's result: the error unchanged, or the object's "result" (null without one).
Result<json::Value> reply_result(Result<json::Value> reply);

}  // namespace quillmarsh::viewer::session
