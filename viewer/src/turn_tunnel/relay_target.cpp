#include "turn_tunnel/relay_target.hpp"

#include <fmt/format.h>

namespace quillmarsh::viewer::turn_tunnel {

std::string relay_label(const RelayTarget& target) {
    const bool ipv6 = target.host.find(':') != std::string::npos;
    return fmt::format("{} to {}{}{}:{}", target.tls ? "TLS" : "TCP", ipv6 ? "[" : "", target.host, ipv6 ? "]" : "",
                       target.port);
}

}  // namespace quillmarsh::viewer::turn_tunnel
