#pragma once

// The selected candidate pair as the session reports it, and how the window names one candidate.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/rtc/peer_connection/stats.hpp"

namespace quillmarsh::viewer::session {

using ports::Candidate;
using ports::PathInfo;

// The local TURN URL of each relay tunnel with the tunnel's own transport ("tcp" or "tls").
using RelayTunnelUrls = std::vector<std::pair<std::string, std::string>>;

std::optional<PathInfo> find_path_info(std::string_view local_id, std::string_view remote_id,
                                       const rtc::peer_connection::StatsReport& report, const RelayTunnelUrls& tunnels);
Candidate candidate_from_stats(const rtc::peer_connection::CandidateStats& entry, const RelayTunnelUrls& tunnels);
// "Public address (srflx) · UDP · 192.0.2.7:50000"
std::string candidate_kind_label(const Candidate& candidate);
// The code a modifier key is sent as under the two key settings; nothing when it stays.
std::optional<std::string_view> modifier_key_name(std::string_view code, bool swap_ctrl_cmd, bool alt_cmd);

}  // namespace quillmarsh::viewer::session
