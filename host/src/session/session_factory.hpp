#pragma once

// The agent's way into sessions: the factory it is given and the driver of each session.

#include <memory>

#include "ports/session.hpp"
#include "session/host_session.hpp"

namespace quillmarsh::host::session {

// Sessions on the given services (the stack's peer connections in the program).
std::shared_ptr<ports::SessionFactory> session_factory(SessionServices services);

// The services of the program: the stack, this machine's addresses and ports, the settings.
SessionServices production_session_services(ports::Displays& displays);

}  // namespace quillmarsh::host::session
