#pragma once

// Turns configured ICE servers (URLs and credentials) into the addresses the agent uses.

#include <functional>
#include <string>
#include <vector>

#include "quillmarsh/rtc/ice/agent.hpp"
#include "quillmarsh/rtc/ice/url.hpp"

namespace quillmarsh::rtc::ice {

struct ServerAddresses {
    std::vector<net::SocketAddress> stun;
    std::vector<TurnServer> turn;
};

// Host name to addresses; the default asks the system resolver and may block.
using HostResolver = std::function<Result<std::vector<net::IpAddress>>(const std::string& host)>;
Result<std::vector<net::IpAddress>> resolve_with_system(const std::string& host);

// Every "stun:" URL and every "turn:" URL over UDP, each address the host resolves to. A URL that does
// not parse, or a TURN server without a username and credential, fails the whole list; URLs this agent
// cannot use (TCP or TLS transports) and hosts that do not resolve are left out.
Result<ServerAddresses> resolve_ice_servers(const std::vector<IceServer>& servers,
                                            const HostResolver& resolve = resolve_with_system);

}  // namespace quillmarsh::rtc::ice
