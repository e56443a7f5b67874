#pragma once

// One local relay tunnel towards a TURN server over TCP or TLS. Until the relay lands, a tunnel
// holds its local UDP socket and relays nothing.

#include <memory>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "session/ice_plan.hpp"
#include "session/path_info.hpp"

namespace quillmarsh::viewer::session {

class RelayTunnel {
public:
    // Binds the tunnel's socket on 127.0.0.1 with a port the system picks.
    static Result<RelayTunnel> start(const RelayTarget& target);
    RelayTunnel(RelayTunnel&&) noexcept;
    RelayTunnel& operator=(RelayTunnel&&) noexcept;
    ~RelayTunnel();

    const RelayTarget& target() const { return target_; }
    // "127.0.0.1:{port}"
    const std::string& local() const { return local_; }

private:
    RelayTunnel(RelayTarget target, int fd, std::string local);
    RelayTarget target_;
    int fd_ = -1;
    std::string local_;
};

// The ICE server URL of each tunnel's local end, with its transport name.
RelayTunnelUrls relay_tunnel_urls(const std::vector<RelayTunnel>& tunnels);

}  // namespace quillmarsh::viewer::session
