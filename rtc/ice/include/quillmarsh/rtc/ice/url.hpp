#pragma once

// STUN and TURN server URLs (RFC 7064, RFC 7065): "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::ice {

enum class UrlScheme : std::uint8_t { Stun, Stuns, Turn, Turns };
enum class UrlTransport : std::uint8_t { Udp, Tcp };

struct IceUrl {
    UrlScheme scheme = UrlScheme::Stun;
    // As written, without the brackets of an IPv6 address.
    std::string host;
    std::uint16_t port = 3478;
    UrlTransport transport = UrlTransport::Udp;

    // Default ports 3478 and 5349 (secure); the transport defaults to UDP, TCP for "stuns:" and "turns:".
    static Result<IceUrl> parse(std::string_view text);
    bool is_turn() const { return scheme == UrlScheme::Turn || scheme == UrlScheme::Turns; }
    bool is_secure() const { return scheme == UrlScheme::Stuns || scheme == UrlScheme::Turns; }
};

// One configured ICE server: its URLs and, for TURN, the long-term credentials.
struct IceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
};

}  // namespace quillmarsh::rtc::ice
