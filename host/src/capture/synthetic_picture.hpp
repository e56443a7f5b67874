#pragma once

// The synthetic source's test picture: a drifting gradient, a light moving square, optional noise
// in the lower sixth and a bar code of the wall clock's milliseconds in the top left corner.

#include <cstdint>
#include <vector>

namespace quillmarsh::host::capture {

struct SyntheticScene {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float seconds = 0;             // since the source started
    std::uint64_t pictures_before = 0;  // seeds the noise
    bool noise = false;
    std::uint32_t clock_ms = 0;    // the wall clock's milliseconds modulo 2^24
};

// width x height x 4 BGRA bytes, alpha 255.
std::vector<std::uint8_t> draw_synthetic_picture(const SyntheticScene& scene);

// The same into `out`, whatever it held before.
void draw_synthetic_picture(const SyntheticScene& scene, std::vector<std::uint8_t>& out);

// Milliseconds since the Unix epoch modulo 2^24 (0 before the epoch).
std::uint32_t synthetic_clock_ms();

}  // namespace quillmarsh::host::capture
