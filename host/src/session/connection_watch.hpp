#pragma once

// Two watchers of a session's peer connection: one ends a session that never connects, the other
// logs once how the viewer is reached.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quillmarsh/rtc/peer_connection/stats.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kEstablishTimeout = std::chrono::seconds(20);
inline constexpr auto kPathWatchLimit = std::chrono::seconds(5);
inline constexpr auto kPathPollPeriod = std::chrono::milliseconds(250);

// After `timeout`, asks the agent to end a session that never connected and is not ending already.
runtime::awaitable<void> establish_watchdog(std::string session_id, runtime::Duration timeout,
                                            SharedConnectionPhase connection_phase,
                                            std::shared_ptr<std::atomic<bool>> session_ending,
                                            runtime::Sender<std::string> session_end);

// The peer connection's statistics; the monitor holds what gives them (and with it the connection).
using StatsSource = std::function<rtc::peer_connection::StatsReport()>;

// Polls every 250 ms, for at most 5 s, until the selected pair has a round-trip time; logs one line.
runtime::awaitable<void> connection_monitor(std::string session_id, StatsSource stats, bool after_reconnect);

}  // namespace quillmarsh::host::session
