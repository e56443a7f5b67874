#pragma once

// Reading pictures back the way the encoder sees them: NV12 samples and their BT.601 limited-range
// expectations, and the synthetic source's bar code.

#include <cstdint>
#include <optional>

#include "capture/synthetic_picture.hpp"
#include "quillmarsh/platform/gpu_texture.h"

namespace quillmarsh::host::capture::testing {

struct Yuv {
    int y, u, v;
};

inline Yuv bt601_limited(int r, int g, int b) {
    const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    return {static_cast<int>(y + 0.5), static_cast<int>(u + 0.5), static_cast<int>(v + 0.5)};
}

inline Yuv nv12_at(const QmGpuTextureHeader& nv12, std::uint32_t x, std::uint32_t y) {
    const auto* pixels = qm_gpu_texture_const_pixels(&nv12);
    const auto* uv = pixels + std::size_t{nv12.row_pitch} * nv12.height + std::size_t{y / 2} * nv12.row_pitch + (x / 2) * 2;
    return {pixels[std::size_t{y} * nv12.row_pitch + x], uv[0], uv[1]};
}

// The milliseconds a synthetic picture's bar code carries; none without a full bar code.
inline std::optional<std::uint32_t> read_bar_code(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t cell = std::max(4u, width * 24 / 1920);
    if (width / cell < 26 || height < cell) return std::nullopt;
    auto white = [&](std::uint32_t i) {
        const std::uint8_t* p = bgra + (std::size_t{cell / 2} * width + i * cell + cell / 2) * 4;
        return p[0] + p[1] + p[2] > 3 * 128;
    };
    if (!white(0) || white(1)) return std::nullopt;
    std::uint32_t ms = 0;
    for (std::uint32_t i = 2; i < 26; ++i) ms = ms << 1 | (white(i) ? 1u : 0u);
    return ms;
}

}  // namespace quillmarsh::host::capture::testing
