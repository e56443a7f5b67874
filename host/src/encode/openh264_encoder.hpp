#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "encode/openh264_library.hpp"
#include "encode/video_encoder.hpp"

namespace quillmarsh::host::encode {

// The software H.264 encoder: BGRX pictures to I420, one access unit per picture, synchronously.
class OpenH264Encoder final : public VideoEncoder {
public:
    std::string_view name() const override;
    bool is_hevc() const override { return false; }
    EncoderConfig config() const override { return config_; }
    Result<std::optional<EncoderOutput>> encode_frame(const capture::CapturedPicture& picture,
                                                      bool force_keyframe) override;
    Result<std::optional<EncoderOutput>> drain() override { return std::nullopt; }
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t bitrate_kbps) override;
    bool is_software() const override { return true; }

private:
    // A picture of another size makes a new library encoder (and so an IDR picture).
    Result<void> adopt_size(std::uint32_t width, std::uint32_t height);
    // Encodes BGRX pixels of config's size.
    Result<std::optional<EncoderOutput>> encode_bgrx(std::span<const std::uint8_t> bgrx,
                                                     runtime::Instant captured_at, bool force_keyframe);

    friend Result<VideoEncoderPtr> create_openh264_encoder(EncoderConfig config);
    OpenH264Encoder(EncoderConfig config, std::unique_ptr<OpenH264Library> library);

    std::vector<std::uint8_t> picture_;  // I420 planes of config's size
    std::unique_ptr<OpenH264Library> library_;
    runtime::Instant start_;
    EncoderConfig config_;
};

// Refuses sizes the software encoder cannot take with SoftwareCaptureRequired.
Result<VideoEncoderPtr> create_openh264_encoder(EncoderConfig config);

}  // namespace quillmarsh::host::encode
