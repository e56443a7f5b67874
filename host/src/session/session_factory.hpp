#pragma once

// The agent's way into sessions: the factory it is given and the driver of each session.

#include <memory>

#include "ports/session.hpp"
#include "session/host_session.hpp"

namespace quillmarsh::host::session {

// Sessions on the given services (the stack's peer connections in the program).
std::shared_ptr<ports::SessionFactory> session_factory(SessionServices services);

}  // namespace quillmarsh::host::session
