#include "quillmarsh/rtc/ice/url.hpp"

#include <charconv>

namespace quillmarsh::rtc::ice {
namespace {

Error bad(std::string_view text, std::string_view why) {
    return Error(fmt::format("\"{}\" is not an ICE server URL: {}", text, why), ErrorKind::InvalidData);
}

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%'))
            return false;
    return true;
}

}  // namespace

Result<IceUrl> IceUrl::parse(std::string_view text) {
    IceUrl url;
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return fail(bad(text, "no scheme"));
    auto scheme = text.substr(0, colon);
    if (scheme == "stun") url.scheme = UrlScheme::Stun;
    else if (scheme == "stuns") url.scheme = UrlScheme::Stuns;
    else if (scheme == "turn") url.scheme = UrlScheme::Turn;
    else if (scheme == "turns") url.scheme = UrlScheme::Turns;
    else return fail(bad(text, "unknown scheme"));
    url.port = url.is_secure() ? 5349 : 3478;
    url.transport = url.is_secure() ? UrlTransport::Tcp : UrlTransport::Udp;

    auto rest = text.substr(colon + 1);
    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) return fail(bad(text, "a host must follow the scheme directly"));
    std::string_view port;
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return fail(bad(text, "unclosed bracket"));
        url.host = std::string(rest.substr(1, close - 1));
        auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail(bad(text, "junk after the address"));
            port = after.substr(1);
            if (port.empty()) return fail(bad(text, "empty port"));
        }
    } else {
        auto c = rest.rfind(':');
        if (c != std::string_view::npos) {
            if (rest.substr(0, c).find(':') != std::string_view::npos)
                return fail(bad(text, "an IPv6 address needs brackets"));
            port = rest.substr(c + 1);
            if (port.empty()) return fail(bad(text, "empty port"));
            rest = rest.substr(0, c);
        }
        url.host = std::string(rest);
    }
    if (!valid_host(url.host)) return fail(bad(text, "bad host"));
    if (!port.empty()) {
        std::uint16_t value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value == 0) return fail(bad(text, "bad port"));
        url.port = value;
    }
    if (!query.empty()) {
        if (!url.is_turn()) return fail(bad(text, "a STUN URL takes no query"));
        if (query == "transport=udp") url.transport = UrlTransport::Udp;
        else if (query == "transport=tcp") url.transport = UrlTransport::Tcp;
        else return fail(bad(text, "unknown transport"));
    }
    return url;
}

}  // namespace quillmarsh::rtc::ice
