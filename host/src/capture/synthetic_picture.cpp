#include "capture/synthetic_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::capture {

namespace {

std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

void draw_gradient(std::vector<std::uint8_t>& out, const SyntheticScene& s) {
    std::vector<std::uint8_t> red(s.width);
    for (std::uint32_t x = 0; x < s.width; ++x) {
        red[x] = channel(std::fabs(std::sin(3.0f * static_cast<float>(x) / static_cast<float>(s.width) + 0.7f * s.seconds)) * 60.0f + 40.0f);
    }
    for (std::uint32_t y = 0; y < s.height; ++y) {
        const float u = static_cast<float>(y) / static_cast<float>(s.height);
        const std::uint8_t blue = channel(std::fabs(std::cos(2.0f * u - 0.5f * s.seconds)) * 90.0f + 80.0f);
        const std::uint8_t green = channel(u * 40.0f + 30.0f);
        std::uint8_t* row = out.data() + std::size_t{y} * s.width * 4;
        for (std::uint32_t x = 0; x < s.width; ++x) {
            row[x * 4 + 0] = blue;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = red[x];
            row[x * 4 + 3] = 255;
        }
    }
}

// Clipped to the picture, so pictures smaller than the square still draw what fits.
void draw_square(std::vector<std::uint8_t>& out, const SyntheticScene& s) {
    const std::int64_t side = s.height / 6 < 9 ? 8 : s.height / 6;
    const auto top = static_cast<std::int64_t>((std::cos(0.9f * s.seconds) * 0.45f + 0.5f) *
                                               static_cast<float>(static_cast<std::int64_t>(s.height) - side));
    const auto left = static_cast<std::int64_t>((std::sin(1.3f * s.seconds) * 0.45f + 0.5f) *
                                                static_cast<float>(static_cast<std::int64_t>(s.width) - side));
    const std::int64_t y0 = std::max<std::int64_t>(top, 0), y1 = std::min<std::int64_t>(top + side, s.height);
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), x1 = std::min<std::int64_t>(left + side, s.width);
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * s.width * 4;
        for (std::int64_t x = x0; x < x1; ++x) {
            row[x * 4 + 0] = 250;
            row[x * 4 + 1] = 245;
            row[x * 4 + 2] = 240;
        }
    }
}

void draw_noise(std::vector<std::uint8_t>& out, const SyntheticScene& s) {
    std::uint64_t u = (s.pictures_before * 0x9E3779B97F4A7C15ull) | 1u;
    for (std::uint32_t y = 5 * s.height / 6; y < s.height; ++y) {
        std::uint8_t* row = out.data() + std::size_t{y} * s.width * 4;
        for (std::uint32_t x = 0; x < s.width; ++x) {
            u ^= u << 13;
            u ^= u >> 7;
            const unsigned v = static_cast<unsigned>(u & 31u);
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<std::uint8_t>(std::min(255u, row[x * 4 + c] + v));
            u ^= u << 17;
        }
    }
}

struct BarGeometry {
    std::uint32_t cell;
    std::uint32_t cells;
};

BarGeometry bar_geometry(std::uint32_t width) {
    const std::uint32_t cell = std::max(4u, static_cast<std::uint32_t>(std::uint64_t{width} * 24 / 1920));
    return {cell, std::clamp(width / cell, 1u, 26u)};
}

bool bar_cell_white(std::uint32_t index, std::uint32_t clock_ms) {
    if (index == 0) return true;
    if (index == 1) return false;
    return ((clock_ms >> (25 - index)) & 1u) != 0;
}

void draw_bar_code(std::vector<std::uint8_t>& out, const SyntheticScene& s) {
    if (s.width <= 3 || s.height == 0) return;
    const auto [cell, cells] = bar_geometry(s.width);
    const std::uint32_t rows = std::min(s.height, cell);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint8_t* row = out.data() + std::size_t{y} * s.width * 4;
        for (std::uint32_t i = 0; i < cells; ++i) {
            const std::uint8_t value = bar_cell_white(i, s.clock_ms) ? 255 : 0;
            for (std::uint32_t x = i * cell; x < std::min(i * cell + cell, s.width); ++x) {
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = value;
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> draw_synthetic_picture(const SyntheticScene& scene) {
    std::vector<std::uint8_t> out;
    draw_synthetic_picture(scene, out);
    return out;
}

void draw_synthetic_picture(const SyntheticScene& scene, std::vector<std::uint8_t>& out) {
    out.resize(std::size_t{scene.width} * scene.height * 4);
    if (scene.width == 0 || scene.height == 0) return;
    draw_gradient(out, scene);
    draw_square(out, scene);
    if (scene.noise) draw_noise(out, scene);
    draw_bar_code(out, scene);
}

std::uint32_t synthetic_clock_ms() {
    return static_cast<std::uint32_t>(unix_time_ms() % (1u << 24));
}

}  // namespace quillmarsh::host::capture
