#pragma once

// Decodes access units (Annex B) with the system's H.264/H.265 decoder transform into NV12 pictures in
// memory; only the newest picture of one call is handed on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/decoder_transform.hpp"
#include "win/decoder/sample_time_map.hpp"

namespace quillmarsh::viewer::decoder {

struct DecodedPicture {
    // GPU storage: an NV12 texture on the renderer's device (coded rows, luma then chroma), and its slice.
    platform::d3d11::TexturePtr texture;
    std::uint32_t subresource = 0;
    // Software storage: width x height x 3 / 2, rows exactly `width` bytes.
    std::vector<std::uint8_t> nv12;
    std::uint32_t rtp_timestamp = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t matrix = 1;  // 1 BT.709, 0 BT.601
    std::uint8_t full_range = 0;
};

struct DecodeOutput {
    std::optional<DecodedPicture> picture;
    std::uint64_t released = 0;  // earlier pictures of the same call that were not handed on
};

class VideoDecoder {
public:
    // With a device the pictures stay on it (GPU decoder); without one they come in memory.
    static Result<VideoDecoder> create(bool h265, platform::d3d11::DevicePtr device = nullptr);
    // Around a given transform (tests script one).
    static Result<VideoDecoder> create_with(std::unique_ptr<platform::decoder_transform::Transform> transform, bool h265,
                                            platform::d3d11::DevicePtr device = nullptr);

    Result<DecodeOutput> decode(std::span<const std::uint8_t> annex_b, bool keyframe, std::uint32_t rtp_timestamp);
    Result<void> drain_output(DecodeOutput& slot);
    // After a failed decode: the pending inputs will never come out.
    void flush();

    // Called with each output's RTP timestamp, for the window's decode timing.
    std::function<void(std::uint32_t)> record_decoded_time;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t coded_width() const { return coded_width_; }
    std::uint32_t coded_height() const { return coded_height_; }
    std::uint32_t stride() const { return stride_; }
    bool gpu_output() const { return gpu_output_; }
    std::uint8_t matrix() const { return matrix_; }
    std::uint8_t full_range() const { return full_range_; }
    const SampleTimeMap& times() const { return times_; }

private:
    explicit VideoDecoder(std::unique_ptr<platform::decoder_transform::Transform> transform)
        : transform_(std::move(transform)) {}
    Result<void> set_decoder_output_nv12();
    Result<void> take_output(platform::decoder_transform::Sample& sample, DecodeOutput& slot);

    std::unique_ptr<platform::decoder_transform::Transform> transform_;
    SampleTimeMap times_;
    std::uint32_t width_ = 0, height_ = 0, coded_width_ = 0, coded_height_ = 0, stride_ = 0;
    std::uint8_t matrix_ = 1, full_range_ = 0;
    bool gpu_output_ = false;
};

}  // namespace quillmarsh::viewer::decoder
