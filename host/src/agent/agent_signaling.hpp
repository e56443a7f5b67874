#pragma once

// The agent's signal channel on the real signaling client.

#include <memory>

#include "agent/agent_signals.hpp"
#include "config/config.hpp"

namespace quillmarsh::host::agent {

// Starts signalling for the pairing, checking tickets against the build's ticket key and device-key
// label and trusting its extra roots besides the built-in set.
Result<std::unique_ptr<SignalChannel>> start_real_signaling(const config::Pairing& pairing);

}  // namespace quillmarsh::host::agent
