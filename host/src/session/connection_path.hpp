#pragma once

// The one line that tells a person reading the host's log how the viewer is reached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/rtc/peer_connection/stats.hpp"

namespace quillmarsh::host::session {

enum class CandidateKind { Host, Srflx, Prflx, Relay, Unknown };
std::string_view kind_text(CandidateKind kind);

struct CandidateSummary {
    std::string protocol;
    std::optional<std::string> address;
    CandidateKind kind = CandidateKind::Unknown;
};

struct ConnectionPath {
    std::optional<std::uint64_t> rtt_ms;
    CandidateSummary local;
    CandidateSummary remote;
};

// The address a candidate's address text denotes: brackets and an IPv6 zone dropped.
std::optional<rtc::net::IpAddress> parse_ip_text(const std::optional<std::string>& text);

const rtc::peer_connection::CandidateStats* find_candidate_stats(const rtc::peer_connection::StatsReport& report,
                                                                 std::string_view id, bool local);

CandidateSummary summarize_candidate(const rtc::peer_connection::CandidateStats& entry);

// The selected pair of one statistics report, if it names one.
std::optional<ConnectionPath> connection_path_of(const rtc::peer_connection::StatsReport& report);

std::string connection_path_text(const ConnectionPath& path, bool after_reconnect);

}  // namespace quillmarsh::host::session
