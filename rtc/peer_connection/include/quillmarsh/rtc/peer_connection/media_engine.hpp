#pragma once

#include <optional>
#include <vector>

#include "quillmarsh/rtc/peer_connection/types.hpp"
#include "quillmarsh/rtc/sdp/session_description.hpp"

namespace quillmarsh::rtc::peer_connection {

struct RtcpFeedback {
    std::string type;       // "nack", "transport-cc", "ccm", "goog-remb"
    std::string parameter;  // "pli", "fir" or empty
    bool operator==(const RtcpFeedback&) const = default;
};

// A codec as a track or a registration describes it.
struct RtpCodecCapability {
    std::string mime_type;  // "video/H264", "audio/opus", "video/flexfec-03"
    std::uint32_t clock_rate = 90000;
    std::uint16_t channels = 0;
    std::string sdp_fmtp_line;
    std::vector<RtcpFeedback> rtcp_feedback;
    bool operator==(const RtpCodecCapability&) const = default;
};

// A codec with the payload type it is offered or negotiated with.
struct RtpCodecParameters {
    RtpCodecCapability capability;
    std::uint8_t payload_type = 0;
    bool operator==(const RtpCodecParameters&) const = default;
};

struct HeaderExtensionParameters {
    std::string uri;
    std::uint8_t id = 0;
    bool operator==(const HeaderExtensionParameters&) const = default;
};

// Codecs, feedback and header extensions the peer connection offers and accepts, per media kind.
// Payload types are the caller's; header extension ids are given in registration order from 1.
class MediaEngine {
public:
    // Fails when the payload type is taken by another codec of the same kind.
    Result<void> register_codec(RtpCodecParameters codec, MediaKind kind);
    // Adds feedback to every codec of the kind registered so far and to those that follow, except
    // repair codecs (flexfec, rtx, red, ulpfec), which never carry feedback.
    void register_feedback(RtcpFeedback feedback, MediaKind kind);
    // Fails when more than 255 extensions are registered.
    Result<void> register_header_extension(std::string uri, MediaKind kind,
                                           std::optional<sdp::Direction> direction = std::nullopt);

    struct Extension {
        HeaderExtensionParameters parameters;
        MediaKind kind;
        std::optional<sdp::Direction> direction;
    };
    std::vector<RtpCodecParameters> codecs(MediaKind kind) const;
    std::vector<Extension> header_extensions(MediaKind kind) const;
    const RtpCodecParameters* find_codec(MediaKind kind, std::string_view mime_type) const;

private:
    struct Registered {
        RtpCodecParameters codec;
        MediaKind kind;
    };
    std::vector<Registered> codecs_;
    std::vector<std::pair<RtcpFeedback, MediaKind>> feedback_;
    std::vector<Extension> extensions_;
};

// True for the MIME types of repair streams, which get neither feedback nor their own track.
bool is_repair_codec(std::string_view mime_type);
// Compares MIME types without regard to case.
bool mime_equals(std::string_view a, std::string_view b);

}  // namespace quillmarsh::rtc::peer_connection
