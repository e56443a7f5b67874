#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::png {

// An 8-bit RGBA PNG (colour type 6), not interlaced, of width x height x 4 bytes, rows top-down.
// Compressed for speed: a full-screen clipboard picture must not hold up the exchange.
Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);

}  // namespace quillmarsh::png
