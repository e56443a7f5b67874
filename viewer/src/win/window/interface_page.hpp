#pragma once

// Where the session window's interface page comes from: the backend's "/native-ui".

#include <optional>

#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::window {

// Test builds load a page only when QUILLMARSH_TEST_UI_PAGE names one, so the tests of the native menu
// keep it; none means the native menu serves.
std::optional<shell::PageAddress> interface_page();

}  // namespace quillmarsh::viewer::window
