#include "session/ice_plan.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "quillmarsh/rtc/ice/url.hpp"

namespace quillmarsh::viewer::session {
namespace {

namespace ice = rtc::ice;
namespace pc = rtc::peer_connection;

void fill_slot(std::optional<ice::IceUrl>& slot, ice::IceUrl url, std::uint16_t preferred) {
    if (!slot || (url.port == preferred && slot->port != preferred)) slot = std::move(url);
}

RelayTarget target_of(const ice::IceUrl& url, bool tls, const grant::IceServer& server) {
    return RelayTarget{.host = url.host, .port = url.port, .tls = tls, .username = server.username, .credential = server.credential};
}

}  // namespace

IcePlan plan_ice_servers(const std::vector<grant::IceServer>& servers) {
    IcePlan plan;
    for (const auto& server : servers) {
        std::vector<std::string> udp;
        std::optional<ice::IceUrl> tcp, tls;
        for (const auto& text : server.urls) {
            auto url = ice::IceUrl::parse(text);
            if (!url || url->port == 53) continue;
            if (url->scheme == ice::UrlScheme::Turn && url->transport == ice::UrlTransport::Udp) {
                udp.push_back(text);
            } else if (url->scheme == ice::UrlScheme::Turn) {
                fill_slot(tcp, std::move(*url), 80);
            } else if (url->scheme == ice::UrlScheme::Turns && url->transport == ice::UrlTransport::Tcp) {
                fill_slot(tls, std::move(*url), 443);
            }
        }
        if (server.username.empty() || server.credential.empty()) continue;
        if (!udp.empty()) {
            IceServer entry{.urls = std::move(udp), .username = server.username, .credential = server.credential};
            if (pc::validate_ice_server(entry)) plan.direct.push_back(std::move(entry));
        }
        if (tcp && plan.relays.size() < kMostRelayTargets) plan.relays.push_back(target_of(*tcp, false, server));
        if (tls && plan.relays.size() < kMostRelayTargets) plan.relays.push_back(target_of(*tls, true, server));
    }
    return plan;
}

std::string relay_transports_label(std::size_t ice_servers, const std::vector<bool>& tunnels_tls) {
    std::vector<std::string> parts;
    if (ice_servers > tunnels_tls.size()) parts.push_back("UDP");
    if (std::count(tunnels_tls.begin(), tunnels_tls.end(), false) > 0) parts.push_back("TCP");
    if (std::count(tunnels_tls.begin(), tunnels_tls.end(), true) > 0) parts.push_back("TLS");
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

DescriptionCandidates split_sdp_candidates(std::string_view sdp) {
    DescriptionCandidates out;
    std::vector<std::optional<std::string>> mids;  // per media section
    std::vector<std::optional<std::size_t>> sections;  // per candidate
    std::size_t start = 0;
    while (start < sdp.size()) {
        std::size_t end = sdp.find('\n', start);
        std::string_view line = sdp.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? sdp.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("m=")) {
            mids.emplace_back();
        } else if (line.starts_with("a=mid:")) {
            if (!mids.empty()) mids.back() = std::string(line.substr(6));
        } else if (line.starts_with("a=candidate:")) {
            std::string text = "candidate:" + std::string(line.substr(12));
            const bool seen = std::any_of(out.candidates.begin(), out.candidates.end(),
                                          [&](const pc::IceCandidateInit& c) { return c.candidate == text; });
            if (!seen) {
                std::optional<std::size_t> section;
                if (!mids.empty()) section = mids.size() - 1;
                pc::IceCandidateInit candidate{.candidate = std::move(text)};
                if (section && *section <= std::numeric_limits<std::uint16_t>::max()) {
                    candidate.sdp_mline_index = static_cast<std::uint16_t>(*section);
                }
                out.candidates.push_back(std::move(candidate));
                sections.push_back(section);
            }
            continue;
        }
        out.sdp += line;
        out.sdp += "\r\n";
    }
    for (std::size_t i = 0; i < out.candidates.size(); ++i) {
        if (sections[i] && mids[*sections[i]]) out.candidates[i].sdp_mid = mids[*sections[i]];
    }
    return out;
}

}  // namespace quillmarsh::viewer::session
