#pragma once

#include <span>
#include <string>

#include "ports/services.hpp"

namespace quillmarsh::viewer::main {

// The program body: crash and panic handling, logging, the command line and the link, then one
// of the self-test, the sign-in completion, the headless receiver or the window. Returns 0, 1 or 2.
int viewer_main(std::span<const std::string> arguments, const ports::StartServices& services);

}  // namespace quillmarsh::viewer::main
