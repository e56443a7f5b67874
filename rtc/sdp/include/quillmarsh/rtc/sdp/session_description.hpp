#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::sdp {

enum class Direction { SendRecv, SendOnly, RecvOnly, Inactive };
enum class SetupRole { ActPass, Active, Passive, HoldConn };

std::string_view to_string(Direction direction);
std::string_view to_string(SetupRole role);
// The direction a peer answers with when the other side offered `offered`.
Direction reversed(Direction offered);

struct RtcpFeedback {
    std::string type;       // "nack", "transport-cc", "ccm"
    std::string parameter;  // "pli", "fir", or empty
    bool operator==(const RtcpFeedback&) const = default;
};

// One payload type of a media section: its rtpmap, fmtp and rtcp-fb lines.
struct Codec {
    std::uint8_t payload_type = 0;
    std::string name;  // encoding name as written, "H264", "opus"
    std::uint32_t clock_rate = 0;
    std::optional<std::uint32_t> channels;
    std::string fmtp;  // parameters after "a=fmtp:<pt> ", empty when absent
    std::vector<RtcpFeedback> feedback;
    bool operator==(const Codec&) const = default;
};

struct Extmap {
    std::uint16_t id = 0;
    std::optional<Direction> direction;
    std::string uri;
    std::string attributes;  // extension attributes after the URI, empty when absent
    bool operator==(const Extmap&) const = default;
};

struct SsrcAttribute {
    std::uint32_t ssrc = 0;
    std::string name;   // "cname", "msid"
    std::string value;  // empty for a bare "a=ssrc:<n> <name>"
    bool operator==(const SsrcAttribute&) const = default;
};

struct SsrcGroup {
    std::string semantics;  // "FID", "FEC-FR", "FEC"
    std::vector<std::uint32_t> ssrcs;
    bool operator==(const SsrcGroup&) const = default;
};

struct Fingerprint {
    std::string algorithm;  // "sha-256"
    std::string value;      // colon-separated upper-case hex
    bool operator==(const Fingerprint&) const = default;
};

// Any attribute the layer does not model, kept in order: "a=<name>[:<value>]".
struct Attribute {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const Attribute&) const = default;
};

// The transport attributes that may sit at session or media level.
struct TransportAttributes {
    std::string ice_ufrag;
    std::string ice_pwd;
    std::string ice_options;  // "trickle", empty when absent
    bool ice_lite = false;
    std::optional<Fingerprint> fingerprint;
    std::optional<SetupRole> setup;
    bool operator==(const TransportAttributes&) const = default;
};

struct MediaSection {
    std::string kind;  // "audio", "video", "application"
    std::uint16_t port = 9;
    std::string protocol;             // "UDP/TLS/RTP/SAVPF", "UDP/DTLS/SCTP"
    std::vector<std::string> formats;  // payload types, or "webrtc-datachannel"
    std::string connection = "IN IP4 0.0.0.0";  // after "c=", empty when absent
    std::vector<std::string> bandwidths;         // after "b=", "AS:2500"
    std::string rtcp;                            // after "a=rtcp:", empty when absent
    std::vector<std::string> candidates;  // attribute values "candidate:..." as written
    bool end_of_candidates = false;
    TransportAttributes transport;
    std::string mid;
    std::vector<Extmap> extmaps;
    std::optional<Direction> direction;
    std::string msid;  // after "a=msid:", empty when absent
    bool rtcp_mux = false;
    bool rtcp_rsize = false;
    std::vector<Codec> codecs;  // in the order of `formats`
    std::vector<SsrcGroup> ssrc_groups;
    std::vector<SsrcAttribute> ssrcs;
    std::optional<std::uint16_t> sctp_port;
    std::optional<std::uint32_t> max_message_size;
    std::vector<Attribute> other;

    const Codec* codec(std::uint8_t payload_type) const;
    const Extmap* extmap(std::string_view uri) const;
    // SSRCs in order of first appearance on ssrc lines.
    std::vector<std::uint32_t> ssrc_list() const;
    const SsrcGroup* ssrc_group(std::string_view semantics) const;
    Direction direction_or_default() const { return direction.value_or(Direction::SendRecv); }
    bool operator==(const MediaSection&) const = default;
};

struct Group {
    std::string semantics;  // "BUNDLE"
    std::vector<std::string> mids;
    bool operator==(const Group&) const = default;
};

struct Origin {
    std::string username = "-";
    std::uint64_t session_id = 0;
    std::uint64_t session_version = 2;
    std::string address = "IN IP4 127.0.0.1";  // network type, address type and address
    bool operator==(const Origin&) const = default;
};

struct SessionDescription {
    Origin origin;
    std::string session_name = "-";
    std::string timing = "0 0";
    std::vector<Group> groups;
    bool extmap_allow_mixed = false;
    std::string msid_semantic;  // after "a=msid-semantic:", empty when absent
    TransportAttributes transport;
    std::vector<Attribute> other;
    std::vector<MediaSection> media;

    const Group* group(std::string_view semantics) const;
    const MediaSection* media_by_mid(std::string_view mid) const;
    // The media-level transport attributes, falling back to the session level.
    TransportAttributes transport_of(const MediaSection& media) const;
    bool operator==(const SessionDescription&) const = default;
};

Result<SessionDescription> parse(std::string_view text);
// Lines end in "\r\n"; attributes come in the order browsers write them.
std::string write(const SessionDescription& description);

}  // namespace quillmarsh::rtc::sdp
