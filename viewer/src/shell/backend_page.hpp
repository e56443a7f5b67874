#pragma once

// Where the windows' pages come from: the backend serves them beside each other.

#include <optional>
#include <string_view>

#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {

// The page at `path` of the backend. Test builds load a page only when the variable `test_page` names
// one, so the tests of the native views keep them; none means the native view serves.
std::optional<PageAddress> backend_page(std::string_view path, const char* test_page);

}  // namespace quillmarsh::viewer::shell
