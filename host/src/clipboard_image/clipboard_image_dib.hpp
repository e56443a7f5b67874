#pragma once

// The 24-bit bottom-up bitmap that clipboard readers without alpha get: the picture over white.

#include <cstdint>
#include <span>
#include <vector>

namespace quillmarsh::host {

// `rgba` holds width x height straight-alpha pixels, rows from the top.
std::vector<std::uint8_t> dib_over_white(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// The same bitmap as an "image/bmp" file: the 14-byte file header in front.
std::vector<std::uint8_t> bmp_file(std::vector<std::uint8_t> dib);

}  // namespace quillmarsh::host
