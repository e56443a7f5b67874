#pragma once

// The Windows hardware encoder: an asynchronous H.264 encoder transform driven through its events.

#include <optional>

#include "capture/captured_picture.hpp"
#include "config/config_defaults.hpp"
#include "encode/video_encoder.hpp"

namespace quillmarsh::host::encode {

// The first hardware transform that takes every setting, as a VideoEncoder.
Result<VideoEncoderPtr> activate_mft_encoder(EncoderConfig config, const std::optional<capture::d3d11::DevicePair>& gpu,
                                             config::EncoderPreference preference);

}  // namespace quillmarsh::host::encode
