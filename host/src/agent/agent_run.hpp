#pragma once

// `run` (and `pair --run`): the agent with the services the composition root built.

#include "agent/agent.hpp"
#include "config/config.hpp"

namespace quillmarsh::host::agent {

// Options from the process: its id and arguments, QUILLMARSH_REPLACING, the memory limits and
// the status file beside config.json.
Result<AgentOptions> process_options();

runtime::awaitable<Result<void>> run_agent(config::Config config, AgentServices services);

}  // namespace quillmarsh::host::agent
