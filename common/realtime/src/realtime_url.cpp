#include "quillmarsh/realtime/realtime_url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/form_encoding.hpp"

namespace quillmarsh::realtime {

namespace {

struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> query;
};

constexpr std::array<std::string_view, 5> kSpecialSchemes{"http", "https", "ws", "wss", "ftp"};

bool is_special(std::string_view scheme) {
    return std::find(kSpecialSchemes.begin(), kSpecialSchemes.end(), scheme) != kSpecialSchemes.end();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

Result<std::string> parse_scheme(std::string_view& rest) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("relative URL without a base");
    const std::string_view scheme = rest.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return fail("relative URL without a base");
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return fail("relative URL without a base");
        }
    }
    rest.remove_prefix(colon + 1);
    return ascii::lowercase(scheme);
}

Result<std::pair<std::string, std::optional<std::uint16_t>>> parse_host_port(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("invalid IPv6 address");
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("invalid IPv6 address");
            port_text = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("empty host");
    for (char c : host) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '%' || c == '<' || c == '>' || c == '^' ||
            c == '|' || static_cast<unsigned char>(c) < 0x20) {
            return fail("invalid domain character");
        }
    }
    std::optional<std::uint16_t> port;
    if (!port_text.empty()) {
        std::uint16_t value = 0;
        const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (ec != std::errc() || end != port_text.data() + port_text.size()) return fail("invalid port number");
        port = value;
    }
    return std::pair{ascii::lowercase(host), port};
}

Result<ParsedUrl> parse_absolute_url(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string_view rest = text;
    auto scheme = parse_scheme(rest);
    if (!scheme) return fail(std::move(scheme.error()));
    ParsedUrl url{.scheme = std::move(*scheme)};
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (!rest.starts_with("//")) {
        if (is_special(url.scheme)) return fail("empty host");
        return url;  // an opaque URL keeps its scheme and fails in the connector
    }
    rest.remove_prefix(2);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    auto host_port = parse_host_port(authority);
    if (!host_port) return fail(std::move(host_port.error()));
    url.host = std::move(host_port->first);
    url.port = host_port->second;
    return url;
}

// A query as a URL parser keeps it: bytes that may not stand in a request target are
// percent-encoded, escapes already there stay.
std::string encode_query(std::string_view query, bool special) {
    std::string out;
    for (char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        const bool encode = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' ||
                            (special && c == '\'');
        if (encode) {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string WebsocketUrl::text() const {
    const bool bracket = host.find(':') != std::string::npos;
    return fmt::format("{}://{}{}{}:{}{}", scheme, bracket ? "[" : "", host, bracket ? "]" : "", port, target);
}

Result<WebsocketUrl> realtime_websocket_url(std::string_view url, std::string_view anon_key) {
    auto parsed = parse_absolute_url(url);
    if (!parsed) return fail(std::move(parsed.error()).context("invalid realtime URL"));
    // Only a special scheme can become ws or wss; any other stays and is refused on connecting.
    std::string scheme = parsed->scheme;
    if (is_special(scheme)) scheme = scheme == "http" ? "ws" : "wss";
    std::string query = encode_query(parsed->query.value_or(""), is_special(parsed->scheme));
    for (const auto& [name, value] : {std::pair<std::string_view, std::string_view>{"apikey", anon_key},
                                      std::pair<std::string_view, std::string_view>{"vsn", "1.0.0"}}) {
        if (!query.empty()) query += '&';
        query += fmt::format("{}={}", name, form_encode(value));
    }
    const auto port = parsed->port ? parsed->port : default_port(scheme);
    return WebsocketUrl{.scheme = std::move(scheme),
                        .host = std::move(parsed->host),
                        .port = port.value_or(0),
                        .target = "/realtime/v1/websocket?" + query};
}

}  // namespace quillmarsh::realtime
