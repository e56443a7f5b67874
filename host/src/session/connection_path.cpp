#include "session/connection_path.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;

constexpr std::string_view kDot = " \xC2\xB7 ";

// An IPv4-mapped IPv6 address stands for its IPv4 address.
std::optional<rtc::net::IpAddress> mapped_v4(const rtc::net::IpAddress& address) {
    if (address.is_v4()) return address;
    const std::uint8_t* b = address.data();
    for (int i = 0; i < 10; ++i) {
        if (b[i] != 0) return std::nullopt;
    }
    if (b[10] != 0xFF || b[11] != 0xFF) return std::nullopt;
    return rtc::net::IpAddress::v4({b[12], b[13], b[14], b[15]});
}

std::optional<std::string_view> family(const std::optional<std::string>& text) {
    auto address = parse_ip_text(text);
    if (!address) return std::nullopt;
    return mapped_v4(*address) ? "IPv4" : "IPv6";
}

std::string_view network_class(const std::optional<std::string>& text) {
    auto parsed = parse_ip_text(text);
    if (!parsed) return "hidden";
    if (auto v4 = mapped_v4(*parsed)) {
        const std::uint8_t* b = v4->data();
        if (b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
            (b[0] == 192 && b[1] == 168)) {
            return "same network";
        }
        if (b[0] == 100 && (b[1] & 0xC0) == 64) return "carrier or VPN";
        return "internet";
    }
    const std::uint8_t* b = parsed->data();
    if ((b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || parsed->is_loopback()) {
        return "same network";
    }
    return "internet";
}

std::string_view path_kind(const ConnectionPath& path) {
    if (path.local.kind == CandidateKind::Relay) return "relay";
    switch (path.remote.kind) {
        case CandidateKind::Host:
        case CandidateKind::Srflx:
            return "direct";
        case CandidateKind::Prflx:
            return "direct or relay (peer-reflexive)";
        case CandidateKind::Relay:
            return "relay";
        case CandidateKind::Unknown:
            break;
    }
    return "unknown";
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<std::uint64_t> rtt_of(const pc::CandidatePairStats& pair) {
    if (!pair.current_round_trip_time || !(*pair.current_round_trip_time > 0)) return std::nullopt;
    const double ms = std::round(*pair.current_round_trip_time * 1000.0);
    if (!(ms < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string_view kind_text(CandidateKind kind) {
    switch (kind) {
        case CandidateKind::Host:
            return "host";
        case CandidateKind::Srflx:
            return "srflx";
        case CandidateKind::Prflx:
            return "prflx";
        case CandidateKind::Relay:
            return "relay";
        case CandidateKind::Unknown:
            break;
    }
    return "unknown";
}

std::optional<rtc::net::IpAddress> parse_ip_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty() && (rest.front() == '[' || rest.front() == ']')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '[' || rest.back() == ']')) rest.remove_suffix(1);
    rest = rest.substr(0, rest.find('%'));
    return rtc::net::IpAddress::parse(rest);
}

const pc::CandidateStats* find_candidate_stats(const pc::StatsReport& report, std::string_view id, bool local) {
    auto wanted = [&](const pc::StatsEntry* entry) -> const pc::CandidateStats* {
        const auto* candidate = entry ? std::get_if<pc::CandidateStats>(entry) : nullptr;
        return candidate != nullptr && candidate->remote != local ? candidate : nullptr;
    };
    if (const auto* found = wanted(report.find(id))) return found;
    const std::string prefixed = fmt::format("{}{}", local ? "RTCLocalIceCandidate_" : "RTCRemoteIceCandidate_", id);
    return wanted(report.find(prefixed));
}

CandidateSummary summarize_candidate(const pc::CandidateStats& entry) {
    CandidateKind kind = CandidateKind::Unknown;
    switch (entry.candidate_type) {
        case pc::CandidateType::Host:
            kind = CandidateKind::Host;
            break;
        case pc::CandidateType::ServerReflexive:
            kind = CandidateKind::Srflx;
            break;
        case pc::CandidateType::PeerReflexive:
            kind = CandidateKind::Prflx;
            break;
        case pc::CandidateType::Relay:
            kind = CandidateKind::Relay;
            break;
        case pc::CandidateType::Unspecified:
            break;
    }
    return CandidateSummary{lower_ascii(entry.protocol), entry.address, kind};
}

std::optional<ConnectionPath> connection_path_of(const pc::StatsReport& report) {
    const pc::TransportStats* transport = nullptr;
    for (const auto& entry : report.entries) {
        const auto* t = std::get_if<pc::TransportStats>(&entry);
        if (t != nullptr && !t->selected_candidate_pair_id.empty()) {
            transport = t;
            break;
        }
    }
    if (transport == nullptr) return std::nullopt;
    const pc::StatsEntry* entry = report.find(transport->selected_candidate_pair_id);
    const auto* pair = entry ? std::get_if<pc::CandidatePairStats>(entry) : nullptr;
    if (pair == nullptr) return std::nullopt;
    const auto* local = find_candidate_stats(report, pair->local_candidate_id, true);
    const auto* remote = find_candidate_stats(report, pair->remote_candidate_id, false);
    std::optional<CandidateSummary> local_summary, remote_summary;
    if (local) local_summary = summarize_candidate(*local);
    if (remote) remote_summary = summarize_candidate(*remote);
    const std::string fallback =
        local_summary ? local_summary->protocol : remote_summary ? remote_summary->protocol : std::string("udp");
    ConnectionPath path;
    path.rtt_ms = rtt_of(*pair);
    path.local = local_summary ? *local_summary : CandidateSummary{fallback, std::nullopt, CandidateKind::Unknown};
    path.remote = remote_summary ? *remote_summary : CandidateSummary{fallback, std::nullopt, CandidateKind::Prflx};
    return path;
}

std::string connection_path_text(const ConnectionPath& path, bool after_reconnect) {
    const auto local_family = family(path.local.address);
    const auto remote_family = family(path.remote.address);
    const std::string_view local_text = local_family ? *local_family : remote_family ? *remote_family : "unknown";
    const std::string_view remote_text = remote_family ? *remote_family : local_family ? *local_family : "unknown";
    const std::string rtt = path.rtt_ms ? fmt::format("rtt {} ms", *path.rtt_ms) : std::string("rtt unknown");
    return fmt::format("{}{}{}this computer {}/{}/{}{}viewer {}/{}/{} {}{}{}",
                       after_reconnect ? "connection path after reconnect: " : "connection path: ", path_kind(path), kDot,
                       kind_text(path.local.kind), path.local.protocol, local_text, kDot, kind_text(path.remote.kind),
                       path.remote.protocol, remote_text, network_class(path.remote.address), kDot, rtt);
}

}  // namespace quillmarsh::host::session
