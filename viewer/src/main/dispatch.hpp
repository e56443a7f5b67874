#pragma once

#include "main/cli.hpp"
#include "ports/services.hpp"

namespace quillmarsh::viewer::main {

// After the command line: the decode self-test, the sign-in completion, the headless receiver or
// the window, with the link from `stdin_fd` or the command line.
Result<void> run_selected(const Cli& cli, const ports::StartServices& services, int stdin_fd);

}  // namespace quillmarsh::viewer::main
