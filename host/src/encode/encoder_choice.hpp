#pragma once

// Which encoder a capture gets, by the user's preference, the capture's GPU and what works.

#include <optional>

#include "capture/capture_source.hpp"
#include "config/config_defaults.hpp"
#include "encode/video_encoder.hpp"

namespace quillmarsh::host::encode {

using config::EncoderPreference;

// "No working hardware encoder. Select Automatic or Software in Advanced settings, ..."
Error no_hardware_encoder_error();

// The capture's device is asked for only when a hardware encoder is tried.
Result<VideoEncoderPtr> create_video_encoder(EncoderConfig config, const capture::CaptureSource& capture,
                                             EncoderPreference preference, bool want_hevc);

Result<VideoEncoderPtr> choose_encoder(EncoderConfig config, const std::optional<capture::d3d11::DevicePair>& gpu,
                                       EncoderPreference preference, bool want_hevc);

// The Windows-encoder step: Media Foundation, else software under `auto`.
Result<VideoEncoderPtr> choose_windows_encoder(EncoderConfig config,
                                               const std::optional<capture::d3d11::DevicePair>& gpu,
                                               EncoderPreference preference);

}  // namespace quillmarsh::host::encode
