#pragma once

#include <variant>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"

namespace quillmarsh::rtc::peer_connection {

// Entries modelled on the W3C WebRTC statistics; members keep the W3C names in snake case.
struct TransportStats {
    std::string id;
    std::string selected_candidate_pair_id;  // empty without a selected pair
    std::string dtls_state;                  // "new", "connecting", "connected", "closed", "failed"
    std::uint64_t bytes_sent = 0, bytes_received = 0;
};

struct CandidatePairStats {
    std::string id;
    std::string local_candidate_id, remote_candidate_id;
    std::string state;  // "frozen", "waiting", "in-progress", "failed", "succeeded"
    bool nominated = false;
    std::optional<double> current_round_trip_time;  // seconds; absent until measured
    std::uint64_t bytes_sent = 0, bytes_received = 0;
};

struct CandidateStats {
    std::string id;
    bool remote = false;
    std::optional<std::string> address;  // absent when hidden or unknown
    std::uint16_t port = 0;
    std::string protocol = "udp";
    CandidateType candidate_type = CandidateType::Host;
    std::uint32_t priority = 0;
    std::string url;
};

struct InboundRtpStats {
    std::string id;
    std::uint32_t ssrc = 0;
    MediaKind kind = MediaKind::Video;
    std::string mid;
    std::uint64_t packets_received = 0, bytes_received = 0;
    std::int64_t packets_lost = 0;
    double jitter = 0;  // seconds
    std::uint32_t nack_count = 0, pli_count = 0, fir_count = 0;
};

struct OutboundRtpStats {
    std::string id;
    std::uint32_t ssrc = 0;
    MediaKind kind = MediaKind::Video;
    std::string mid;
    std::uint64_t packets_sent = 0, bytes_sent = 0;
    std::uint32_t nack_count = 0, pli_count = 0, fir_count = 0;
};

struct DataChannelStats {
    std::string id;
    std::string label;
    DataChannelState state = DataChannelState::Connecting;
    DataChannel::Counters counters;
};

using StatsEntry = std::variant<TransportStats, CandidatePairStats, CandidateStats, InboundRtpStats,
                                OutboundRtpStats, DataChannelStats>;

const std::string& stats_id(const StatsEntry& entry);

// One entry per id, in a stable order.
struct StatsReport {
    std::vector<StatsEntry> entries;

    const StatsEntry* find(std::string_view id) const;
    template <class T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const auto& e : entries) {
            if (auto* p = std::get_if<T>(&e)) out.push_back(p);
        }
        return out;
    }
};

}  // namespace quillmarsh::rtc::peer_connection
