#pragma once

// PNG files to and from 8-bit straight-alpha RGBA, rows from the top; decoding checks the picture's
// size against limits read from the header, before any sample is allocated.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::png {

struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

struct DecodeLimits {
    std::uint64_t side = 8192;
    std::uint64_t pixels = 16'777'216;
    std::uint64_t sample_bytes = 67'108'864;  // in the file's own format
};

bool within_picture_limit(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits = {});

// Colour type RGBA, bit depth 8, the encoder's default settings.
Result<std::vector<std::uint8_t>> encode_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// Every colour type to RGBA (grey into R, G and B, missing alpha 255, 16 bits scaled, tRNS as alpha).
// Fails with `too_large` when the header's size passes the side or pixel limit, "Memory limit
// exceeded" when its samples pass the budget.
Result<Rgba> decode_rgba(std::span<const std::uint8_t> file, const DecodeLimits& limits, const char* too_large);

}  // namespace quillmarsh::png
