#pragma once

// What a session registers with the stack: codecs in the host's order, feedback and header
// extensions, the standard interceptors and the host's own loss-protection layers.

#include <functional>

#include "config/config_defaults.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"
#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"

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

// Adds the host's own layers to the chain after the standard ones.
using LossProtectionHook = std::function<Result<void>(MediaSetup&)>;

Result<MediaSetup> build_media_setup(config::EncoderPreference encoder, const SessionSwitches& switches,
                                     const LossProtectionHook& loss_protection);

}  // namespace quillmarsh::host::session
