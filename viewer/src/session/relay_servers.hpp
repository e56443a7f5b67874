#pragma once

// The relay tunnels as the WebRTC stack sees them: one TURN entry per tunnel's local end.

#include <vector>

#include "session/ice_plan.hpp"
#include "turn_tunnel/relay_tunnel.hpp"

namespace quillmarsh::viewer::session {

using turn_tunnel::RelayTunnel;

// Adds each tunnel's local TURN entry, with its server's username and credential, to `ice_servers`.
// A tunnel whose entry the stack refuses is dropped, which ends it; the others are returned in order.
std::vector<RelayTunnel> add_tunnel_servers(std::vector<RelayTunnel> tunnels, std::vector<IceServer>& ice_servers);

}  // namespace quillmarsh::viewer::session
