#pragma once

#include <cstdint>
#include <string>

namespace quillmarsh::viewer::turn_tunnel {

// One TURN server reached through a tunnel: over TLS for a "turns:" URL, plain TCP otherwise.
struct RelayTarget {
    std::string host;  // as written in the URL: a DNS name or an IP literal
    std::uint16_t port = 0;
    bool tls = false;
    std::string username;  // carried to the stack unchanged; the tunnel never reads them
    std::string credential;

    bool operator==(const RelayTarget&) const = default;
};

// "TLS to [::1]:443", "TCP to turn.example:80": the tunnel's name in every log line.
std::string relay_label(const RelayTarget& target);

}  // namespace quillmarsh::viewer::turn_tunnel
