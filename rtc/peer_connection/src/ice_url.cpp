#include "quillmarsh/rtc/peer_connection/ice_url.hpp"

#include <charconv>

namespace quillmarsh::rtc::peer_connection {

Result<IceUrl> parse_ice_url(std::string_view text) {
    auto bad = [&](std::string_view why) { return fail(fmt::format("invalid ICE server URL \"{}\": {}", text, why)); };
    IceUrl url;
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return bad("it has no scheme");
    auto scheme = text.substr(0, colon);
    if (scheme == "stun") {
        url.scheme = IceScheme::Stun;
    } else if (scheme == "stuns") {
        url.scheme = IceScheme::Stuns;
    } else if (scheme == "turn") {
        url.scheme = IceScheme::Turn;
    } else if (scheme == "turns") {
        url.scheme = IceScheme::Turns;
    } else {
        return bad("the scheme must be stun, stuns, turn or turns");
    }
    const bool secure = url.scheme == IceScheme::Stuns || url.scheme == IceScheme::Turns;
    const bool turn = url.scheme == IceScheme::Turn || url.scheme == IceScheme::Turns;
    url.port = secure ? 5349 : 3478;
    url.transport = secure ? IceUrlTransport::Tcp : IceUrlTransport::Udp;
    auto rest = text.substr(colon + 1);
    auto query_at = rest.find('?');
    auto query = query_at == std::string_view::npos ? std::string_view{} : rest.substr(query_at + 1);
    auto authority = rest.substr(0, query_at);
    if (authority.starts_with("//")) return bad("it must not have \"//\"");
    std::string_view port_text;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return bad("the IPv6 address has no closing bracket");
        url.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return bad("unexpected text after the address");
            port_text = after.substr(1);
        }
    } else {
        auto port_colon = authority.rfind(':');
        url.host = std::string(authority.substr(0, port_colon));
        if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
    }
    if (url.host.empty()) return bad("it has no host");
    if (!port_text.empty() || authority.ends_with(':')) {
        std::uint16_t port = 0;
        auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (ec != std::errc{} || end != port_text.data() + port_text.size() || port == 0) return bad("the port is invalid");
        url.port = port;
    }
    if (!query.empty()) {
        if (!turn) return bad("a STUN URL takes no query");
        if (query == "transport=udp") {
            url.transport = IceUrlTransport::Udp;
        } else if (query == "transport=tcp") {
            url.transport = IceUrlTransport::Tcp;
        } else {
            return bad("the transport must be udp or tcp");
        }
    }
    return url;
}

Result<void> validate_ice_server(const IceServer& server) {
    if (server.urls.empty()) return fail("the ICE server has no URL");
    for (const auto& text : server.urls) {
        auto url = parse_ice_url(text);
        if (!url) return fail(std::move(url.error()));
        const bool turn = url->scheme == IceScheme::Turn || url->scheme == IceScheme::Turns;
        if (turn && (server.username.empty() || server.credential.empty())) {
            return fail(fmt::format("the TURN server \"{}\" needs a username and a credential", text));
        }
    }
    return {};
}

}  // namespace quillmarsh::rtc::peer_connection
