#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "encode/encoder_config.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {
struct CapturedPicture;
}

namespace quillmarsh::host::encode {

// The host's encoder interface; owned by one holder, called from one thread at a time.
class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;

    // The display name of the encoder working now.
    virtual std::string_view name() const = 0;
    virtual bool is_hevc() const = 0;
    virtual EncoderConfig config() const = 0;
    virtual Result<std::optional<EncoderOutput>> encode_frame(const capture::CapturedPicture& picture,
                                                              bool force_keyframe) = 0;
    // Output that `encode_frame` did not return.
    virtual Result<std::optional<EncoderOutput>> drain() = 0;
    virtual bool ready() const = 0;
    virtual Result<void> set_bitrate(std::uint32_t bitrate_kbps) = 0;
    virtual bool is_software() const = 0;
};

using VideoEncoderPtr = std::unique_ptr<VideoEncoder>;

}  // namespace quillmarsh::host::encode
