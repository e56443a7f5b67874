#pragma once

// The displays as the viewer, the command line and the backend see them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::display {

struct DisplayInfo {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1.0;
    bool primary = false;
    std::uint32_t display_number = 0;
};

// In display-index order; QUILLMARSH_SYNTHETIC gives one synthetic display.
Result<std::vector<DisplayInfo>> list_displays();
// All displays fit one picture (2..8192 on each side, at least two displays).
bool all_displays_bounds(const std::vector<DisplayInfo>& displays);
// The first display's size, 1920 x 1080 when there is none.
std::pair<std::uint32_t, std::uint32_t> primary_display_size();

}  // namespace quillmarsh::host::display
