#pragma once

// One picture as the capture back-ends hand it to the encoder.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "quillmarsh/platform/gpu_device.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::capture {

namespace d3d11 = platform::d3d11;

// A texture on the device (and immediate context) that made it. The texture keeps its own size;
// the encoder's converter scales it to the picture size.
struct GpuPicture {
    d3d11::DevicePtr device;
    d3d11::ContextPtr context;
    d3d11::TexturePtr texture;
    d3d11::TextureDesc desc;
};

// BGRX bytes, rows top-down, no padding: width x height x 4.
using CpuPixels = std::shared_ptr<const std::vector<std::uint8_t>>;
using GpuPicturePtr = std::shared_ptr<const GpuPicture>;
using PictureData = std::variant<CpuPixels, GpuPicturePtr>;

struct CapturedPicture {
    PictureData data;
    runtime::Instant captured_at;
    // 1 for a back-end's first picture, then one more per picture.
    std::uint64_t sequence = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

}  // namespace quillmarsh::host::capture
