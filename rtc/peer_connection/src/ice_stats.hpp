#pragma once

#include "quillmarsh/rtc/ice/agent.hpp"
#include "quillmarsh/rtc/peer_connection/stats.hpp"

namespace quillmarsh::rtc::peer_connection {

CandidateType candidate_type_of(ice::CandidateType type);
// The transport, candidate-pair and candidate entries of a report.
void add_ice_stats(StatsReport& report, const ice::AgentStats& stats);

}  // namespace quillmarsh::rtc::peer_connection
