#include "quillmarsh/exchange/uri_list.hpp"

#include <cctype>

namespace quillmarsh::exchange {
namespace {

constexpr std::string_view kUnsupported = "This file name is not supported.";

bool kept_as_is(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        if (at + 2 >= text.size()) return fail(std::string(kUnsupported));
        const int high = hex_value(text[at + 1]);
        const int low = hex_value(text[at + 2]);
        if (high < 0 || low < 0) return fail(std::string(kUnsupported));
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return out;
}

}  // namespace

std::string encode_uri_list(const std::vector<std::string>& paths) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string out;
    for (const std::string& path : paths) {
        out += "file://";
        for (const char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            if (kept_as_is(byte)) {
                out += c;
            } else {
                out += '%';
                out += kDigits[byte >> 4];
                out += kDigits[byte & 0xF];
            }
        }
        out += "\r\n";
    }
    return out;
}

Result<std::vector<std::string>> decode_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!line.starts_with("file:")) return fail(std::string(kUnsupported));
        line.remove_prefix(5);
        if (line.starts_with("//")) {
            line.remove_prefix(2);
            const std::size_t slash = line.find('/');
            const std::string_view host = line.substr(0, slash);
            if (slash == std::string_view::npos || (!host.empty() && host != "localhost")) {
                return fail(std::string(kUnsupported));
            }
            line.remove_prefix(slash);
        }
        if (!line.starts_with('/')) return fail(std::string(kUnsupported));
        auto path = percent_decoded(line);
        if (!path || path->find('\0') != std::string::npos) return fail(std::string(kUnsupported));
        paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace quillmarsh::exchange
