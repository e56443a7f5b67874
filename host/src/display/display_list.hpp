#pragma once

// The displays as the viewer, the command line and the backend see them.

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::host::display {

// In display-index order; QUILLMARSH_SYNTHETIC gives one synthetic display.
Result<std::vector<records::MonitorInfo>> list_displays();
// All displays fit one picture (2..8192 on each side, at least two displays).
bool all_displays_bounds(const std::vector<records::MonitorInfo>& displays);
// The first display's size, 1920 x 1080 when there is none.
std::pair<std::uint32_t, std::uint32_t> primary_display_size();

}  // namespace quillmarsh::host::display
