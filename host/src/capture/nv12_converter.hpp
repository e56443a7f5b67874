#pragma once

// BGRA pictures to NV12 on the capture device's video processor, scaled to the encoding size.
// The output is BT.601 limited range (16-235), which is what every encoder signals.

#include <cstdint>
#include <memory>

#include "capture/captured_picture.hpp"
#include "capture/texture_ring.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

class Nv12Converter {
public:
    Nv12Converter(d3d11::DevicePair gpu, std::unique_ptr<d3d11::VideoProcessor> processor, std::uint32_t input_width,
                  std::uint32_t input_height, d3d11::TextureDesc output_desc);

    std::uint32_t input_width() const { return input_width_; }
    std::uint32_t input_height() const { return input_height_; }
    const d3d11::TextureDesc& output_desc() const { return output_desc_; }

    // An NV12 texture with the scaled picture, one the converter made before once it is free again;
    // the context is flushed, the GPU not waited for.
    Result<d3d11::TexturePtr> convert_to_nv12(const d3d11::Texture& bgra);

private:
    d3d11::DevicePair gpu_;
    std::unique_ptr<d3d11::VideoProcessor> processor_;
    std::uint32_t input_width_;
    std::uint32_t input_height_;
    d3d11::TextureDesc output_desc_;
    TextureRing outputs_;
};

// One converter per input size; a frame rate of 0 counts as 1.
Result<std::unique_ptr<Nv12Converter>> create_video_processor(const d3d11::DevicePair& gpu, std::uint32_t input_width,
                                                              std::uint32_t input_height, std::uint32_t output_width,
                                                              std::uint32_t output_height, std::uint32_t frame_rate);

}  // namespace quillmarsh::host::capture
