#pragma once

#include "quillmarsh/rtc/peer_connection/types.hpp"

namespace quillmarsh::rtc::peer_connection {

enum class IceScheme { Stun, Stuns, Turn, Turns };
enum class IceUrlTransport { Udp, Tcp };

// A STUN or TURN server URL (RFC 7064, RFC 7065).
struct IceUrl {
    IceScheme scheme = IceScheme::Stun;
    std::string host;  // without brackets for IPv6
    std::uint16_t port = 3478;
    IceUrlTransport transport = IceUrlTransport::Udp;
    bool operator==(const IceUrl&) const = default;
};

// "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]"; default ports 3478, and 5349 for the
// secure schemes; stun URLs take no transport and turns defaults to tcp.
Result<IceUrl> parse_ice_url(std::string_view url);
// Every URL parses, and a TURN server has a username and a credential.
Result<void> validate_ice_server(const IceServer& server);

}  // namespace quillmarsh::rtc::peer_connection
