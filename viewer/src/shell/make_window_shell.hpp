#pragma once

// The session window's shell built for real: the shell state over the window's session handle,
// behind the window's shell interface.

#include <memory>

#include "quillmarsh/runtime/runtime.hpp"
#include "shell/handle_session_port.hpp"
#include "shell/window_shell.hpp"

namespace quillmarsh::viewer::shell {

// The shell state refers to the session port and the window's operations: keep all of this, the
// handle and the operations until the runtime that runs the shell's jobs has been dropped.
struct WindowShellParts {
    std::unique_ptr<HandleSessionPort> session;
    std::shared_ptr<ShellState> state;
    std::unique_ptr<WindowShell> shell;
};

// The computer's name and settings key default to the handle's target; the page's capability switches
// are this machine's.
WindowShellParts make_window_shell(runtime::Runtime& runtime, ports::SessionHandle& handle, WindowOps& ops, ShellConfig config,
                                   ExchangeFor exchange_for = session_exchange_for());

}  // namespace quillmarsh::viewer::shell
