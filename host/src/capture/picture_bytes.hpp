#pragma once

// The CPU bytes of a picture: a GPU picture read back and scaled to the picture size.

#include <cstdint>
#include <span>
#include <vector>

#include "capture/captured_picture.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

// width x height x 4 BGRX bytes; a CPU picture's own buffer, a GPU picture's in a new one.
Result<CpuPixels> read_texture_to_cpu(const CapturedPicture& picture);

// Nearest-neighbour scaling of packed 32-bit pixels.
std::vector<std::uint8_t> resample_nearest(std::span<const std::uint8_t> pixels, std::uint32_t source_width,
                                           std::uint32_t source_height, std::uint32_t target_width,
                                           std::uint32_t target_height);

}  // namespace quillmarsh::host::capture
