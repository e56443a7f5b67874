#pragma once

// The NV12-to-RGB constants of one colour description: rows r, g, b and the offset, each four floats.

#include <array>
#include <cstdint>

namespace quillmarsh::viewer::render {

using ColorConstants = std::array<float, 16>;

// `matrix` 1 is BT.709, anything else BT.601; `full_range` 0 is limited range.
ColorConstants color_constants(std::uint8_t matrix, std::uint8_t full_range);

}  // namespace quillmarsh::viewer::render
