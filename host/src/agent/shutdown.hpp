#pragma once

// The four ways the agent ends. Every path gives the muted outputs their sound back and releases the
// router mapping, each after the session has been closed; no step waits longer than its limit.

#include "agent/agent_state.hpp"
#include "startup/memory.hpp"

namespace quillmarsh::host::agent {

// Ctrl-C or the stop event: success.
runtime::awaitable<Result<void>> shut_down(Agent& agent);
// The backend no longer knows this computer: the status says removed; returns `removed`.
runtime::awaitable<Result<void>> end_removed(Agent& agent, Error removed);
// The signaling task ended: "signaling channel closed".
runtime::awaitable<Result<void>> end_signaling_closed(Agent& agent);
// Too much memory: the viewer gets bye, then the process hands over (exit code 75).
runtime::awaitable<Result<void>> hand_over_for_memory(Agent& agent);

}  // namespace quillmarsh::host::agent
