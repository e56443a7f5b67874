#include "session/relay_servers.hpp"

namespace quillmarsh::viewer::session {

std::vector<RelayTunnel> add_tunnel_servers(std::vector<RelayTunnel> tunnels, std::vector<IceServer>& ice_servers) {
    std::vector<RelayTunnel> kept;
    for (auto& tunnel : tunnels) {
        IceServer entry{.urls = {turn_tunnel::relay_local_url(tunnel)},
                        .username = tunnel.target.username,
                        .credential = tunnel.target.credential};
        if (!rtc::peer_connection::validate_ice_server(entry)) continue;
        ice_servers.push_back(std::move(entry));
        kept.push_back(std::move(tunnel));
    }
    return kept;
}

}  // namespace quillmarsh::viewer::session
