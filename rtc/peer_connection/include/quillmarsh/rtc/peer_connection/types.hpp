#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/rtc/ice/url.hpp"

namespace quillmarsh::rtc::peer_connection {

enum class MediaKind { Audio, Video };
std::string_view to_string(MediaKind kind);

enum class SdpType { Offer, Answer, Pranswer, Rollback };

// A description as it travels between peers; the text is checked when it is set.
struct SessionDescriptionInit {
    SdpType type = SdpType::Offer;
    std::string sdp;

    // A parsed description of that type, or the parse error.
    static Result<SessionDescriptionInit> offer(std::string sdp);
    static Result<SessionDescriptionInit> answer(std::string sdp);
};

// The JSON form of a candidate (W3C RTCIceCandidateInit) plus the server URL that produced it.
struct IceCandidateInit {
    std::string candidate;  // "candidate:..." or empty for the end of candidates
    std::optional<std::string> sdp_mid;
    std::optional<std::uint16_t> sdp_mline_index;
    std::optional<std::string> username_fragment;
    std::optional<std::string> url;
    bool operator==(const IceCandidateInit&) const = default;
};

using IceServer = ice::IceServer;
// Every URL parses (the ICE layer's URL syntax), and a TURN server has a username and a credential.
Result<void> validate_ice_server(const IceServer& server);

enum class IceTransportPolicy { All, Relay };

struct Configuration {
    std::vector<IceServer> ice_servers;
    IceTransportPolicy ice_transport_policy = IceTransportPolicy::All;
};

enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer, HaveRemotePranswer, Closed };
enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class IceConnectionState { New, Checking, Connected, Completed, Disconnected, Failed, Closed };
enum class IceGatheringState { New, Gathering, Complete };

std::string_view to_string(SignalingState state);
std::string_view to_string(PeerConnectionState state);
std::string_view to_string(IceConnectionState state);
std::string_view to_string(IceGatheringState state);

enum class CandidateType { Host, ServerReflexive, PeerReflexive, Relay, Unspecified };
std::string_view to_string(CandidateType type);  // "host", "srflx", "prflx", "relay", "unspecified"

// A local candidate as gathered, with what its JSON form needs.
struct IceCandidate {
    std::string foundation;
    std::uint16_t component = 1;
    std::string protocol = "udp";
    std::uint32_t priority = 0;
    std::string address;
    std::uint16_t port = 0;
    CandidateType type = CandidateType::Host;
    std::string related_address;  // empty for host candidates
    std::uint16_t related_port = 0;
    std::string sdp_mid;
    std::uint16_t sdp_mline_index = 0;
    std::string username_fragment;
    std::string url;  // the STUN or TURN server that produced it, empty for host candidates

    // "candidate:<foundation> <component> <protocol> <priority> <address> <port> typ <type> ..."
    std::string candidate_line() const;
    Result<IceCandidateInit> to_json() const;
};

}  // namespace quillmarsh::rtc::peer_connection
