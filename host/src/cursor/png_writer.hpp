#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::cursor {

// An 8-bit RGBA PNG (colour type 6), not interlaced, of width x height x 4 bytes, rows top-down.
Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);

}  // namespace quillmarsh::host::cursor
