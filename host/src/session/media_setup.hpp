#pragma once

// What a session registers with the stack: codecs in the host's order, feedback and header
// extensions, the standard interceptors and the host's own loss-protection layers.

#include <functional>

#include "config/config_defaults.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"
#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

// The session's environment switches: set when the variable exists, whatever its value.
struct SessionSwitches {
    bool software_encoder = false;
    bool disable_hevc = false;
    bool disable_flexfec = false;
    bool synthetic = false;

    static SessionSwitches from_environment();
};

struct MediaSetup {
    rtc::peer_connection::MediaEngine media;
    rtc::peer_connection::InterceptorRegistry interceptors;
    rtc::peer_connection::RtpCodecParameters h264;
    rtc::peer_connection::RtpCodecParameters opus;
};

// What the host's own layers are built with: the video SSRC, the session's bitrate maximum and
// the stream cells they share (the keyframe request, the FlexFEC share, the path cells, ...).
struct LossProtectionInputs {
    std::uint32_t video_ssrc = 0;
    std::uint32_t max_bitrate_kbps = 0;
    std::shared_ptr<StreamControls> controls;
};

// Builds the whole interceptor chain in place of the stack's standard layers (the host's layers
// must sit on both sides of them); the codecs and the stream-id extensions are registered already.
using LossProtectionHook = std::function<Result<void>(MediaSetup&, const LossProtectionInputs&)>;

Result<MediaSetup> build_media_setup(config::EncoderPreference encoder, const SessionSwitches& switches,
                                     const LossProtectionHook& loss_protection, const LossProtectionInputs& inputs = {});

}  // namespace quillmarsh::host::session
