#pragma once

// Which viewer gets a session: the agent's handlers for opened signals, for signals its sessions
// want sent, and for sessions that ended by themselves.

#include <string>

#include "agent/agent_state.hpp"

namespace quillmarsh::host::agent {

runtime::awaitable<void> handle_signal(Agent& agent, records::SignalMessage signal);
runtime::awaitable<void> handle_outbound_signal(Agent& agent, records::SignalMessage signal);
runtime::awaitable<void> handle_session_ended(Agent& agent, std::string session_id);

}  // namespace quillmarsh::host::agent
