#include "connection/connection_error_text.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quillmarsh::viewer::connection {

std::optional<std::string> io_error_text(const std::string& message) {
    static const std::array<std::pair<int, const char*>, 11> kTexts{{
        {ECONNREFUSED, "connection refused"},
        {ECONNRESET, "connection reset"},
        {ECONNABORTED, "connection aborted"},
        {ETIMEDOUT, "timed out"},
        {ENETUNREACH, "network unreachable"},
        {EHOSTUNREACH, "host unreachable"},
        {ENETDOWN, "network is down"},
        {EADDRNOTAVAIL, "address not available"},
        {EACCES, "access denied (a firewall?)"},
        {EPERM, "access denied (a firewall?)"},
        {EPIPE, "connection closed unexpectedly"},
    }};
    for (const auto& [code, text] : kTexts) {
        if (message == Error::from_errno(code).message()) return fmt::format("{} (os error {})", text, code);
    }
    if (message == "host not found") return message;
    if (message == "name lookup failed temporarily") return message;
    if (message == "host name has no address") return message;
    return std::nullopt;
}

std::string connection_error_text(const Error& error) {
    const auto& links = error.links();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < links.size(); ++i) {
        std::string text = links[i].message;
        if (auto io = io_error_text(text)) {
            text = *io;
        } else if (i + 1 < links.size()) {
            const std::string& next = links[i + 1].message;
            if (auto inner = io_error_text(next); inner && !next.empty() && text.ends_with(next)) {
                text = text.substr(0, text.size() - next.size()) + *inner;
                ++i;
            }
        }
        if (text.empty() || (!texts.empty() && texts.back().ends_with(text))) continue;
        texts.push_back(std::move(text));
    }
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : ": ") + t;
    return out;
}

}  // namespace quillmarsh::viewer::connection
