#include "session/media_setup.hpp"

#include <cstdlib>

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;

bool variable_set(const char* name) { return std::getenv(name) != nullptr; }

pc::RtpCodecParameters codec(const char* mime, std::uint32_t rate, std::uint16_t channels, const char* fmtp,
                             std::uint8_t payload_type) {
    return pc::RtpCodecParameters{pc::RtpCodecCapability{mime, rate, channels, fmtp, {}}, payload_type};
}

}  // namespace

SessionSwitches SessionSwitches::from_environment() {
    return SessionSwitches{.software_encoder = variable_set("QUILLMARSH_SOFTWARE_ENCODER"),
                           .disable_hevc = variable_set("QUILLMARSH_DISABLE_HEVC"),
                           .disable_flexfec = variable_set("QUILLMARSH_DISABLE_FLEXFEC"),
                           .synthetic = variable_set("QUILLMARSH_SYNTHETIC")};
}

Result<MediaSetup> build_media_setup(config::EncoderPreference encoder, const SessionSwitches& switches,
                                     const LossProtectionHook& loss_protection, const LossProtectionInputs& inputs) {
    MediaSetup setup;
    setup.h264 = codec("video/H264", 90000, 0,
                       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", 102);
    setup.opus = codec("audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1", 111);
    if (auto ok = setup.media.register_codec(setup.h264, pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    const bool hevc = encoder != config::EncoderPreference::Software && !switches.software_encoder && !switches.disable_hevc;
    if (hevc) {
        if (auto ok = setup.media.register_codec(codec("video/H265", 90000, 0, "profile-id=1", 126), pc::MediaKind::Video); !ok) {
            return fail(std::move(ok.error()));
        }
    }
    if (!switches.disable_flexfec) {
        auto flexfec = codec("video/flexfec-03", 90000, 0, "repair-window=10000000", 53);
        if (auto ok = setup.media.register_codec(flexfec, pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    }
    if (auto ok = setup.media.register_header_extension(std::string(rtc::rtp::kPlayoutDelayUri), pc::MediaKind::Video); !ok) {
        return fail(std::move(ok.error()));
    }
    if (auto ok = setup.media.register_codec(setup.opus, pc::MediaKind::Audio); !ok) return fail(std::move(ok.error()));
    if (!loss_protection) {
        if (auto ok = pc::register_default_interceptors(setup.media, setup.interceptors); !ok) return fail(std::move(ok.error()));
        return setup;
    }
    for (auto uri : {rtc::rtp::kMidUri, rtc::rtp::kRtpStreamIdUri, rtc::rtp::kRepairedRtpStreamIdUri}) {
        if (auto ok = setup.media.register_header_extension(std::string(uri), pc::MediaKind::Video); !ok) {
            return fail(std::move(ok.error()));
        }
    }
    if (auto ok = loss_protection(setup, inputs); !ok) return fail(std::move(ok.error()));
    return setup;
}

}  // namespace quillmarsh::host::session
