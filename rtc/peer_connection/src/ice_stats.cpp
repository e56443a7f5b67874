#include "ice_stats.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

std::string_view pair_state(ice::PairState state) {
    switch (state) {
        case ice::PairState::Waiting: return "waiting";
        case ice::PairState::InProgress: return "in-progress";
        case ice::PairState::Succeeded: return "succeeded";
        case ice::PairState::Failed: return "failed";
    }
    return "waiting";
}

}  // namespace

CandidateType candidate_type_of(ice::CandidateType type) {
    switch (type) {
        case ice::CandidateType::Host: return CandidateType::Host;
        case ice::CandidateType::ServerReflexive: return CandidateType::ServerReflexive;
        case ice::CandidateType::PeerReflexive: return CandidateType::PeerReflexive;
        case ice::CandidateType::Relay: return CandidateType::Relay;
    }
    return CandidateType::Unspecified;
}

void add_ice_stats(StatsReport& report, const ice::AgentStats& stats) {
    TransportStats transport{"RTCTransport_0_1", stats.selected_pair_id, "", 0, 0};
    for (const auto& pair : stats.pairs) {
        std::optional<double> rtt;
        if (pair.current_round_trip_time) rtt = std::chrono::duration<double>(*pair.current_round_trip_time).count();
        report.entries.push_back(CandidatePairStats{pair.id, pair.local_id, pair.remote_id, std::string(pair_state(pair.state)),
                                                    pair.nominated, rtt, pair.bytes_sent, pair.bytes_received});
        if (pair.id == stats.selected_pair_id) {
            transport.bytes_sent = pair.bytes_sent;
            transport.bytes_received = pair.bytes_received;
        }
    }
    report.entries.insert(report.entries.begin(), transport);
    auto candidates = [&](const std::vector<ice::CandidateStats>& list, bool remote) {
        for (const auto& c : list) {
            std::optional<std::string> address;
            if (!c.candidate.address.empty()) address = c.candidate.address;
            report.entries.push_back(CandidateStats{c.id, remote, address, c.candidate.port, c.candidate.transport,
                                                    candidate_type_of(c.candidate.type), c.candidate.priority, c.url});
        }
    };
    candidates(stats.local_candidates, false);
    candidates(stats.remote_candidates, true);
}

}  // namespace quillmarsh::rtc::peer_connection
