#pragma once

// The picture sizes of the back-ends: W x H is the captured area, m the height limit.

#include <cstdint>

#include "capture/captured_picture.hpp"

namespace quillmarsh::host::capture {

// One display: scaled down to m rows when m is set and smaller; both sides even.
PictureSize one_display_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_height);
// All displays: a pixel budget of b x b x 16 / 9 with b = m in 360..2160, at most 3840 x 2160.
PictureSize all_displays_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_height);
// CPU pictures: at most 3840 on the long side and 2160 on the short side.
PictureSize cpu_picture_size(PictureSize size);
// The synthetic source: 1920 x 1080, or m rows (at least 2) at 16:9.
PictureSize synthetic_size(std::uint32_t max_height);

}  // namespace quillmarsh::host::capture
