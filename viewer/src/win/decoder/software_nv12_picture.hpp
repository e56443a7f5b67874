#pragma once

// Packs a decoder's NV12 output buffer (rows `stride` apart, the chroma plane behind `plane_rows` luma
// rows) into a tight picture: `height` luma rows of `width` bytes, then `height` / 2 chroma rows.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::decoder {

Result<std::vector<std::uint8_t>> software_nv12_picture(std::span<const std::uint8_t> buffer, std::uint32_t stride,
                                                        std::uint32_t plane_rows, std::uint32_t width,
                                                        std::uint32_t height);

}  // namespace quillmarsh::viewer::decoder
