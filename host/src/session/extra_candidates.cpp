#include "session/extra_candidates.hpp"

#include <vector>

#include "port_mapping/reachability_rules.hpp"
#include "quillmarsh/common/ascii.hpp"

namespace quillmarsh::host::session {
namespace {

constexpr std::string_view kMappedTag = "quillmarshpm";
constexpr std::string_view kForwardedTag = "quillmarshfw";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string_view> split_at_space_runs(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

std::optional<std::uint16_t> read_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<rtc::net::IpAddress> read_ipv4(std::string_view text) {
    auto address = rtc::net::IpAddress::parse(text);
    if (!address || !address->is_v4()) return std::nullopt;
    return address;
}

struct CandidateFields {
    std::string_view address;
    std::uint16_t port = 0;
    std::string_view type;
    std::optional<std::string_view> related_address;
    std::optional<std::uint16_t> related_port;
};

std::optional<CandidateFields> read_line(std::string_view line) {
    if (line.starts_with("candidate:")) line.remove_prefix(10);
    auto fields = split_at_space_runs(line);
    if (fields.size() < 8 || !ascii::equals_ignoring_case(fields[2], "udp") || fields[6] != "typ") return std::nullopt;
    auto port = read_port(fields[5]);
    if (!port) return std::nullopt;
    CandidateFields read{fields[4], *port, fields[7], std::nullopt, std::nullopt};
    std::optional<std::string_view> raddr, rport;
    for (std::size_t i = 8; i + 1 < fields.size(); ++i) {
        if (!raddr && fields[i] == "raddr") raddr = fields[i + 1];
        if (!rport && fields[i] == "rport") rport = fields[i + 1];
    }
    if (rport) read.related_port = read_port(*rport);
    if (raddr && read.related_port) read.related_address = raddr;
    return read;
}

ExtraCandidate derive(std::string_view tag, const rtc::net::SocketAddress& public_address,
                      const rtc::net::SocketAddress& local, ExtraReason reason) {
    return ExtraCandidate{port_mapping::candidate_line_for_mapping(tag, public_address, local), public_address, reason};
}

}  // namespace

std::string_view reason_text(ExtraReason reason) {
    return reason == ExtraReason::RouterMapping ? "the router's port mapping" : "a port forward set up by hand";
}

std::optional<ExtraCandidate> derive_extra_candidate(CandidateAnnouncement& announcement, std::string_view line) {
    auto candidate = read_line(line);
    if (!candidate) return std::nullopt;
    const rtc::net::SocketAddress& local = announcement.local_address;
    if (candidate->type == "host") {
        auto address = read_ipv4(candidate->address);
        if (candidate->port != local.port || !address || *address != local.ip) return std::nullopt;
        announcement.announced = false;
        if (!announcement.mapped_address) return std::nullopt;
        announcement.announced = true;
        return derive(kMappedTag, *announcement.mapped_address, local, ExtraReason::RouterMapping);
    }
    if (candidate->type != "srflx") return std::nullopt;
    if (announcement.announced || !announcement.forwarded_by_hand || !candidate->related_address ||
        candidate->related_port != local.port) {
        return std::nullopt;
    }
    auto related = read_ipv4(*candidate->related_address);
    auto address = read_ipv4(candidate->address);
    if (!related || *related != local.ip || !address) return std::nullopt;
    announcement.announced = true;
    if (candidate->port == local.port || !port_mapping::classify_ipv4(*address)) return std::nullopt;
    return derive(kForwardedTag, rtc::net::SocketAddress{*address, local.port}, local, ExtraReason::ForwardedByHand);
}

}  // namespace quillmarsh::host::session
