#pragma once

// The session window's life on the UI thread: window, video thread, connection, message loop, and the
// orderly end.

#include <memory>

#include "ports/grant.hpp"
#include "ports/session.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::runtime {
class Runtime;
}

namespace quillmarsh::viewer::window {

// Returns when the window has closed.
Result<void> run_session_window(std::unique_ptr<runtime::Runtime> runtime, ports::SessionGrant grant,
                                ports::ConnectOptions options, ports::ConnectSession connect);

}  // namespace quillmarsh::viewer::window
