#pragma once

#include <optional>

#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::main {

// The home window's page beside the session page; test builds load it only when a test names one.
std::optional<shell::PageAddress> home_page();

}  // namespace quillmarsh::viewer::main
