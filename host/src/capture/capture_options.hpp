#pragma once

#include <cstdint>
#include <optional>

#include "display/display_index.hpp"

namespace quillmarsh::host::capture {

struct CaptureOptions {
    // With a virtual display, "all displays" captures the display at the desktop origin instead.
    std::optional<std::uint32_t> virtual_display;
    // A position of the ordered monitor list; display::kAllDisplays for the composite.
    std::uint32_t display = 0;
    // 0 counts as 1 and anything above 240 as 240.
    std::uint32_t frame_rate = 60;
    // One display: 0 is no limit. All displays: the pixel budget's height, 360..2160.
    std::uint32_t max_height = 0;
    bool capture_cursor = true;
    // False: the software encoder takes CPU pictures.
    bool gpu_pictures = true;
};

inline std::uint32_t clamped_frame_rate(std::uint32_t frame_rate) {
    if (frame_rate == 0) return 1;
    return frame_rate > 240 ? 240 : frame_rate;
}

}  // namespace quillmarsh::host::capture
