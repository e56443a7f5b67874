#pragma once

// The Windows hardware encoder: an asynchronous H.264 encoder transform driven through its events.

#include <deque>
#include <memory>
#include <optional>

#include "capture/captured_picture.hpp"
#include "capture/nv12_converter.hpp"
#include "config/config_defaults.hpp"
#include "encode/pending_input.hpp"
#include "encode/video_encoder.hpp"
#include "quillmarsh/platform/media_foundation.hpp"

namespace quillmarsh::host::encode {

namespace mf = platform::mf;

class MediaFoundationEncoder final : public VideoEncoder {
public:
    struct Parts {
        std::shared_ptr<mf::Transform> transform;
        std::optional<capture::d3d11::DevicePair> gpu;  // present on the GPU pipeline
        std::shared_ptr<mf::DXGIDeviceManager> device_manager;
        std::uint32_t input_stream = 0, output_stream = 0;
    };
    MediaFoundationEncoder(EncoderConfig config, Parts parts);
    ~MediaFoundationEncoder() override;

    std::string_view name() const override;
    bool is_hevc() const override { return false; }
    EncoderConfig config() const override { return config_; }
    Result<std::optional<EncoderOutput>> encode_frame(const capture::CapturedPicture& picture,
                                                      bool force_keyframe) override;
    Result<std::optional<EncoderOutput>> drain() override;
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t bitrate_kbps) override;
    bool is_software() const override { return false; }

private:
    // Reads the event queue until it is empty; true when it handled an event.
    Result<bool> drain_mft_events();
    Result<void> collect_output();
    Result<void> submit_mft_input(runtime::Instant captured_at, runtime::Instant encode_started,
                                  std::shared_ptr<mf::MediaBuffer> buffer);
    Result<std::shared_ptr<mf::MediaBuffer>> media_buffer(const capture::CapturedPicture& picture);
    Result<void> check_stall() const;
    std::optional<EncoderOutput> take_output();

    std::deque<PendingInput> pending_;
    PictureClock clock_;
    std::vector<std::uint8_t> staging_;
    std::deque<EncoderOutput> outputs_;
    Parts parts_;
    mf::CodecApi* codec_api_;
    mf::MediaEventGenerator* events_;
    EncoderConfig config_;
    std::unique_ptr<capture::Nv12Converter> converter_;
    std::uint32_t input_requests_ = 0;
    bool keyframe_requested_ = false;
};

// The first hardware transform that takes every setting, as a VideoEncoder.
Result<VideoEncoderPtr> activate_mft_encoder(EncoderConfig config, const std::optional<capture::d3d11::DevicePair>& gpu,
                                             config::EncoderPreference preference);

// Sets one ICodecAPI value; refusals are logged, never fatal.
void set_codec_value(mf::CodecApi& api, const mf::Guid& property, const mf::Variant& value);

}  // namespace quillmarsh::host::encode
