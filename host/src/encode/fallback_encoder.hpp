#pragma once

// An encoder that replaces itself once by a prepared fallback when it fails during a stream.

#include <functional>
#include <optional>

#include "capture/captured_picture.hpp"
#include "config/config_defaults.hpp"
#include "encode/video_encoder.hpp"

namespace quillmarsh::host::encode {

using config::EncoderPreference;

// Builds the replacement from the configuration in force when the switch happens.
using EncoderFactory = std::function<Result<VideoEncoderPtr>(EncoderConfig)>;

// The three fallbacks the choice prepares; each holds its own device references and preference.
EncoderFactory choice_without_hevc(std::optional<capture::d3d11::DevicePair> gpu, EncoderPreference preference);
EncoderFactory windows_encoder_step(std::optional<capture::d3d11::DevicePair> gpu, EncoderPreference preference);
EncoderFactory software_encoder();

class FallbackEncoder final : public VideoEncoder {
public:
    FallbackEncoder(VideoEncoderPtr current, EncoderFactory fallback);

    std::string_view name() const override { return current_->name(); }
    bool is_hevc() const override { return current_->is_hevc(); }
    EncoderConfig config() const override { return current_->config(); }
    Result<std::optional<EncoderOutput>> encode_frame(const capture::CapturedPicture& picture,
                                                      bool force_keyframe) override;
    Result<std::optional<EncoderOutput>> drain() override;
    bool ready() const override { return current_->ready(); }
    Result<void> set_bitrate(std::uint32_t bitrate_kbps) override { return current_->set_bitrate(bitrate_kbps); }
    bool is_software() const override { return current_->is_software(); }

private:
    // Takes the fallback out and installs what it builds; false (with its error) when it fails.
    Result<void> switch_encoder();

    VideoEncoderPtr current_;
    EncoderFactory fallback_;
};

}  // namespace quillmarsh::host::encode
