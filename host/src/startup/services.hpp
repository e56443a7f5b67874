#pragma once

// The host's composition root: every real service `run` hands the agent, built in one place.
// Tests give the agent their own services instead.

#include "agent/agent.hpp"

namespace quillmarsh::host::startup {

// Signalling, sessions on the stack's peer connections, input, audio, the router's port mapping,
// the backend's heartbeat, the process's memory and account files.
agent::AgentServices real_services();

}  // namespace quillmarsh::host::startup
