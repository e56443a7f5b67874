#include "session/path_info.hpp"

#include <array>

namespace quillmarsh::viewer::session {
namespace {

namespace pc = rtc::peer_connection;

std::string ascii_case(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool matches(const std::string& id, std::string_view wanted, std::string_view prefix) {
    if (id == wanted) return true;
    return id.size() == prefix.size() + wanted.size() && id.starts_with(prefix) && id.ends_with(wanted);
}

std::string_view kind_label(std::string_view kind) {
    if (kind == "host") return "Local network";
    if (kind == "srflx") return "Public address";
    if (kind == "prflx") return "Peer reflexive";
    if (kind == "relay") return "Relay";
    return "Unknown";
}

}  // namespace

std::optional<PathInfo> find_path_info(std::string_view local_id, std::string_view remote_id, const pc::StatsReport& report,
                                       const RelayTunnelUrls& tunnels) {
    const pc::CandidateStats* local = nullptr;
    const pc::CandidateStats* remote = nullptr;
    for (const pc::CandidateStats* entry : report.all<pc::CandidateStats>()) {
        if (!entry->remote && matches(entry->id, local_id, "RTCLocalIceCandidate_")) local = entry;
        if (entry->remote && matches(entry->id, remote_id, "RTCRemoteIceCandidate_")) remote = entry;
    }
    if (!local || !remote) return std::nullopt;
    return PathInfo{.relayed = local->candidate_type == pc::CandidateType::Relay ||
                               remote->candidate_type == pc::CandidateType::Relay,
                    .local = candidate_from_stats(*local, tunnels),
                    .remote = candidate_from_stats(*remote, tunnels)};
}

Candidate candidate_from_stats(const pc::CandidateStats& entry, const RelayTunnelUrls& tunnels) {
    Candidate candidate{.kind = std::string(pc::to_string(entry.candidate_type)),
                        .address = entry.address.value_or(""),
                        .port = entry.port,
                        .protocol = ascii_case(entry.protocol, false)};
    for (const auto& [url, transport] : tunnels) {
        if (url == entry.url) {
            candidate.protocol = transport;
            break;
        }
    }
    return candidate;
}

std::string candidate_kind_label(const Candidate& c) {
    std::string text = std::string(kind_label(c.kind)) + " (" + c.kind + ") · " + ascii_case(c.protocol, true) + " · " + c.address;
    if (c.port) text += ":" + std::to_string(*c.port);
    return text;
}

std::optional<std::string_view> modifier_key_name(std::string_view code, bool swap_ctrl_cmd, bool alt_cmd) {
    using Swap = std::pair<std::string_view, std::string_view>;
    static constexpr std::array<Swap, 4> kAlt{{{"AltLeft", "MetaLeft"}, {"AltRight", "MetaRight"},
                                               {"MetaLeft", "AltLeft"}, {"MetaRight", "AltRight"}}};
    static constexpr std::array<Swap, 4> kCtrl{{{"ControlLeft", "MetaLeft"}, {"ControlRight", "MetaRight"},
                                                {"MetaLeft", "ControlLeft"}, {"MetaRight", "ControlRight"}}};
    if (!alt_cmd && !swap_ctrl_cmd) return std::nullopt;
    for (const auto& [in, out] : alt_cmd ? kAlt : kCtrl) {
        if (code == in) return out;
    }
    return std::nullopt;
}

}  // namespace quillmarsh::viewer::session
