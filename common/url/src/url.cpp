#include "quillmarsh/url/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/form_encoding.hpp"

namespace quillmarsh::url {
namespace {

constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp", "file", "http", "https", "ws", "wss"};

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path };

bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    if (set == EncodeSet::C0) return false;
    if (c == ' ' || c == '"' || c == '<' || c == '>') return true;
    if (set == EncodeSet::Fragment) return c == '`';
    if (c == '#') return true;
    if (set == EncodeSet::SpecialQuery) return c == '\'';
    if (set == EncodeSet::Path) return c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    return false;
}

std::string encode(std::string_view text, EncodeSet set) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_encoding(byte, set)) {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

// Leading and trailing C0 controls and spaces go, and tabs and newlines anywhere.
std::string clean_input(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

Result<std::string> parse_scheme(std::string_view& rest) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(rest.front()))) {
        return fail("relative URL without a base");
    }
    const std::string_view scheme = rest.substr(0, colon);
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return fail("relative URL without a base");
        }
    }
    rest.remove_prefix(colon + 1);
    return ascii::lowercase(scheme);
}

bool forbidden_host_char(unsigned char c, bool special) {
    constexpr std::string_view kForbidden = " #/:<>?@[\\]^|";
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || kForbidden.find(static_cast<char>(c)) != std::string_view::npos) {
        return true;
    }
    return special && (c < 0x20 || c == '%' || c == 0x7F);
}

Result<std::string> parse_host(std::string_view host, bool special) {
    if (host.starts_with('[')) {
        if (!host.ends_with(']') || host.size() < 3) return fail("invalid IPv6 address");
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return fail("invalid IPv6 address");
        }
        return ascii::lowercase(host);
    }
    for (char c : host) {
        if (forbidden_host_char(static_cast<unsigned char>(c), special)) return fail("invalid domain character");
    }
    if (!special) return encode(host, EncodeSet::C0);
    if (host.empty()) return fail("empty host");
    return ascii::lowercase(host);
}

// Splits "host[:port]" where the port follows the last colon outside brackets.
Result<void> parse_authority(std::string_view authority, Url& url) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        url.username = encode(userinfo.substr(0, colon), EncodeSet::Path);
        if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), EncodeSet::Path);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port_text;
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    auto parsed = parse_host(host, url.special());
    if (!parsed) return fail(std::move(parsed.error()));
    url.host = std::move(*parsed);
    if (!port_text.empty()) {
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (ec != std::errc() || end != port_text.data() + port_text.size() || value > 65535) {
            return fail("invalid port number");
        }
        if (value != default_port(url.scheme)) url.port = static_cast<std::uint16_t>(value);
    }
    if (url.special() && url.scheme != "file" && url.host->empty()) return fail("empty host");
    return {};
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    return s == ".." || ascii::lowercase(s) == ".%2e" || ascii::lowercase(s) == "%2e." || ascii::lowercase(s) == "%2e%2e";
}

// A hierarchical path with "." and ".." segments resolved.
std::string parse_path(std::string_view path, bool special) {
    std::string text(path);
    if (special) std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty()) return special ? "/" : "";
    std::vector<std::string> segments;
    std::string_view rest(text);
    if (rest.starts_with('/')) rest.remove_prefix(1);
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(encode(segment, EncodeSet::Path));
        }
        if (last) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto& segment : segments) out += "/" + segment;
    return out.empty() ? "/" : out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return std::find(kSpecialSchemes.begin(), kSpecialSchemes.end(), scheme) != kSpecialSchemes.end();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

Result<Url> parse(std::string_view input) {
    const std::string cleaned = clean_input(input);
    std::string_view rest = cleaned;
    auto scheme = parse_scheme(rest);
    if (!scheme) return fail(std::move(scheme.error()));
    Url url{.scheme = std::move(*scheme)};
    const bool special = url.special();
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = encode(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    const bool has_authority = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
    if (special || has_authority) {
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
        const auto end = std::find_if(rest.begin(), rest.end(), is_slash);
        const std::string_view authority(rest.begin(), end);
        if (auto parsed = parse_authority(authority, url); !parsed) return fail(std::move(parsed.error()));
        rest = std::string_view(end, rest.end());
        url.path = parse_path(rest, special);
    } else if (rest.starts_with('/')) {
        url.path = parse_path(rest, false);
    } else {
        url.path = encode(rest, EncodeSet::C0);  // an opaque path
    }
    return url;
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
    std::string pair = form_encode(key) + "=" + form_encode(value);
    query = query && !query->empty() ? *query + "&" + pair : pair;
}

std::string Url::text() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += fmt::format(":{}", *port);
    } else if (path.starts_with("//")) {
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace quillmarsh::url
