#pragma once

// What the simulated machine's encoders (the fake driver runtimes, the encoder transform) use: x264 or x265 at zero latency, parameter sets on every
// IDR picture, BT.601 limited range as the NV12 textures hold it.

#include <cstdint>
#include <memory>
#include <vector>

#include "quillmarsh/platform/gpu_texture.h"

namespace quillmarsh::platform::simulated {

struct EncodedPicture {
    std::vector<std::uint8_t> bytes;
    bool idr = false;
};

class FakeVideoEncoder {
public:
    virtual ~FakeVideoEncoder() = default;
    // One picture from an NV12 texture of the encoder's size; an empty result when the texture is not that.
    virtual EncodedPicture encode(const QmGpuTextureHeader& nv12, bool force_idr, std::int64_t pts) = 0;
    // The same from NV12 planes in memory (Y rows, then interleaved U and V rows, `pitch` apart).
    virtual EncodedPicture encode_planes(const std::uint8_t* nv12, std::uint32_t pitch, bool force_idr,
                                         std::int64_t pts) = 0;
    virtual void set_bitrate(std::uint32_t bitrate_kbps) = 0;
};

std::unique_ptr<FakeVideoEncoder> make_x264(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                            std::uint32_t bitrate_kbps);
std::unique_ptr<FakeVideoEncoder> make_x265(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                            std::uint32_t bitrate_kbps);

}  // namespace quillmarsh::platform::simulated
