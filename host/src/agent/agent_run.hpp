#pragma once

// `run` (and `pair --run`): the agent with this build's subsystems.

#include "agent/agent.hpp"
#include "config/config.hpp"

namespace quillmarsh::host::agent {

// The services of this build.
AgentServices production_services();

// Options from the process: its id and arguments, QUILLMARSH_REPLACING, the memory limits and
// the status file beside config.json.
Result<AgentOptions> process_options();

runtime::awaitable<Result<void>> run_agent(config::Config config);

}  // namespace quillmarsh::host::agent
