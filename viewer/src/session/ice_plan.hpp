#pragma once

// How a grant's TURN servers reach the WebRTC stack: UDP ones directly, TCP and TLS ones through
// local relay tunnels; and the candidate lines taken out of a description.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grant/session_grant.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"
#include "turn_tunnel/relay_target.hpp"

namespace quillmarsh::viewer::session {

using rtc::peer_connection::IceServer;

inline constexpr std::size_t kMostRelayTargets = 4;

using turn_tunnel::RelayTarget;

struct IcePlan {
    std::vector<IceServer> direct;
    std::vector<RelayTarget> relays;
};

IcePlan plan_ice_servers(const std::vector<grant::IceServer>& servers);

// "UDP, TLS": which ways the session's TURN servers are reached.
std::string relay_transports_label(std::size_t ice_servers, const std::vector<bool>& tunnels_tls);

struct DescriptionCandidates {
    std::string sdp;
    std::vector<rtc::peer_connection::IceCandidateInit> candidates;
};

DescriptionCandidates split_sdp_candidates(std::string_view sdp);

}  // namespace quillmarsh::viewer::session
