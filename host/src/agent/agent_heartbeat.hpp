#pragma once

// The agent's heartbeat schedule and what it does with each result.

#include "agent/agent_state.hpp"

namespace quillmarsh::host::agent {

inline constexpr auto kRetryAtMost = 20s;
inline constexpr auto kShortestPeriod = 5s;
inline constexpr auto kLongestPeriod = 60s;
inline constexpr auto kBringForwardAfter = 10s;

// The heartbeat timer fired: re-arm it and start one unless one is still running.
void start_heartbeat(Agent& agent);

// A finished heartbeat; an error holding Removed comes back for the removal ending.
std::optional<Error> handle_heartbeat_result(Agent& agent, Result<Result<heartbeat::HeartbeatResponse>> joined);

// The answer's nextInSeconds within 5 to 60 s.
runtime::Duration clamp_period(std::uint64_t next_in_seconds);

// The status tick: refresh and write the status; bring the heartbeat forward when the reachability changed.
void status_tick(Agent& agent);

}  // namespace quillmarsh::host::agent
