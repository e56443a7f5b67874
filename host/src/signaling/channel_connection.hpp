#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/realtime/phoenix_frames.hpp"

namespace quillmarsh::host::signaling {

// The realtime code the host shares with the viewer.
using namespace quillmarsh::realtime;

// Unanswered joins and heartbeats end nothing: the connection lives on and keeps dropping envelopes.
inline constexpr std::chrono::seconds kHeartbeatPeriod{25};

// One connection of the realtime channel as a state machine without I/O: the caller writes what
// `poll_transmit` gives, hands `poll_signal` values to the agent and calls `handle_timeout` at
// `poll_timeout`. It begins with the join frame queued.
class ChannelConnection {
public:
    ChannelConnection(std::string topic, std::string_view access_token, Instant now);

    void handle_text(std::string_view text);
    void handle_timeout(Instant now);
    // An envelope given before the join is acknowledged is dropped: kept, it would hold the agent back.
    void send_signal(const json::Value& envelope);

    bool acknowledged() const { return acknowledged_; }
    Instant poll_timeout() const;
    std::optional<std::string> poll_transmit();
    std::optional<json::Value> poll_signal();
    // Set once the connection must end with this error; the caller then drops it.
    const std::optional<Error>& failure() const { return failure_; }

private:
    std::uint64_t take_ref() { return next_ref_++; }
    void end_with(Error error);

    std::string topic_;
    std::uint64_t next_ref_ = 1;
    bool acknowledged_ = false;
    Instant next_heartbeat_;
    std::deque<std::string> transmit_;
    std::deque<json::Value> signals_;
    std::optional<Error> failure_;
};

}  // namespace quillmarsh::host::signaling
