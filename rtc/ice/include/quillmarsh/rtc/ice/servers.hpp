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

// One usable server URL whose host is a name still to be looked up.
struct ServerName {
    std::string url;  // as configured
    IceUrl parsed;
    std::string username;
    std::string credential;
};

// The servers given by address, usable at once, and those given by name.
struct IceServerPlan {
    ServerAddresses known;
    std::vector<ServerName> names;
};

// Every "stun:" URL and every "turn:" URL over UDP. A URL that does not parse, or a TURN server
// without a username and credential, fails the whole list; URLs this agent cannot use (TCP or TLS
// transports) are left out.
Result<IceServerPlan> plan_ice_servers(const std::vector<IceServer>& servers);

// Host name to addresses; the default asks the system resolver and may block for many seconds.
using HostResolver = std::function<Result<std::vector<net::IpAddress>>(const std::string& host)>;
Result<std::vector<net::IpAddress>> resolve_with_system(const std::string& host);

// The addresses one named server stands for; none when its name does not resolve.
ServerAddresses resolve_server_name(const ServerName& name, const HostResolver& resolve = resolve_with_system);

}  // namespace quillmarsh::rtc::ice
