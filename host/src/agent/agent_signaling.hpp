#pragma once

// The agent's signal channel on the real signaling client.

#include <memory>

#include "agent/agent_signals.hpp"
#include "config/config.hpp"

namespace quillmarsh::host::agent {

// Starts signalling for the pairing. The backend's ticket key and the device-key label come from
// QUILLMARSH_TICKET_PUBLIC_KEY and QUILLMARSH_DEVICE_KEY_LABEL; QUILLMARSH_EXTRA_ROOT_CERTS names a
// PEM file of authorities trusted besides the built-in roots.
Result<std::unique_ptr<SignalChannel>> start_real_signaling(const config::Pairing& pairing);

}  // namespace quillmarsh::host::agent
