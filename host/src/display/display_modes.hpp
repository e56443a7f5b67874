#pragma once

// Desktop modes of one display and the choice of the mode that best matches a viewer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/displays.hpp"

namespace quillmarsh::host::display {

struct DisplayMode {
    std::uint32_t bits_per_pixel = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refresh = 0;
    bool operator==(const DisplayMode&) const = default;
};

DisplayMode mode_of(const platform::displays::DeviceMode& mode);

// Every mode record but the interlaced ones, in the system's order.
std::vector<platform::displays::DeviceMode> list_display_modes(const std::string& device);

// The score of a candidate against the target size and refresh: lower is better.
double mode_score(const DisplayMode& candidate, double target_width, double target_height, double refresh);

// The fitting candidate with the lowest score (the earlier on ties); none when none fits.
std::optional<DisplayMode> best_mode(const std::vector<DisplayMode>& candidates, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t height_limit, double refresh);

}  // namespace quillmarsh::host::display
