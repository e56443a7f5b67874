#pragma once

// The rate-control buffer: two pictures' worth of bits, never under 1000; fps 0 counts as 1.

#include <algorithm>
#include <cstdint>

namespace quillmarsh::gpu_encoder {

// NVENC computes in 32 bits, as its rate fields are.
constexpr std::uint32_t nvenc_vbv_bits(std::uint32_t bitrate_kbps, std::uint32_t fps) {
    const std::uint32_t bps = bitrate_kbps * 1000u;
    const std::uint32_t per_frame = bps / std::max(fps, 1u);
    return std::max(2u * per_frame, 1000u);
}

constexpr std::int64_t amf_vbv_bits(std::uint32_t bitrate_kbps, std::uint32_t fps) {
    const std::int64_t bps = std::int64_t{bitrate_kbps} * 1000;
    const std::int64_t per_frame = bps / std::max<std::int64_t>(fps, 1);
    return std::max<std::int64_t>(2 * per_frame, 1000);
}

}  // namespace quillmarsh::gpu_encoder
