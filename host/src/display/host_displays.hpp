#pragma once

// The display list as the host's commands read it.

#include "ports/displays.hpp"

namespace quillmarsh::host::display {

ports::Displays& host_displays();

}  // namespace quillmarsh::host::display
