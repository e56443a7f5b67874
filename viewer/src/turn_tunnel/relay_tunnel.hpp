#pragma once

// What the session's set-up calls: one tunnel per relay target, each a UDP TURN server on 127.0.0.1
// that the stack is given in place of the TCP or TLS server.
//
//   auto tunnels = start_relay_tunnels(plan.relays, co_await boost::asio::this_coro::executor);
//   for (auto& t : tunnels) ice_servers.push_back({{relay_local_url(t)}, t.target.username, t.target.credential});
//   settings.socket_wrapper = udp::LargeBuffers().socket_wrapper();
//   session.relay_urls = relay_ice_urls(tunnels);   // keep `tunnels` for the session's life

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "quillmarsh/runtime/task.hpp"
#include "turn_tunnel/relay_connection.hpp"
#include "turn_tunnel/relay_socket_task.hpp"
#include "turn_tunnel/relay_target.hpp"

namespace quillmarsh::viewer::turn_tunnel {

// One running tunnel; dropping it ends the tunnel and every connection of it.
struct RelayTunnel {
    RelayTarget target;
    rtc::net::SocketAddress local;
    runtime::JoinHandle<void> task;

    RelayTunnel(RelayTarget t, rtc::net::SocketAddress l, runtime::JoinHandle<void> h)
        : target(std::move(t)), local(l), task(std::move(h)) {}
    RelayTunnel(RelayTunnel&&) noexcept = default;
    RelayTunnel& operator=(RelayTunnel&&) noexcept = default;
    ~RelayTunnel() { task.abort(); }
};

// What a tunnel is started with; the defaults are the session's.
struct TunnelServices {
    SocketFilter filter;  // none: udp::session_socket_filter
    Resolver resolve;     // none: the system's resolver
};

// Binds 127.0.0.1 on a free port and starts the tunnel task; connecting goes on without waiting.
// Called on a thread of the runtime.
Result<RelayTunnel> start_relay_tunnel(const RelayTarget& target, const boost::asio::any_io_executor& executor,
                                       TunnelServices services = {});

// Every target in order; one that cannot be started is logged as left out.
std::vector<RelayTunnel> start_relay_tunnels(std::span<const RelayTarget> targets, const boost::asio::any_io_executor& executor,
                                             TunnelServices services = {});

// "turn:127.0.0.1:P?transport=udp", under which the stack knows the tunnel.
std::string relay_local_url(const RelayTunnel& tunnel);

// Per tunnel in order: its local TURN URL and "tcp" or "tls".
std::vector<std::pair<std::string, std::string>> relay_ice_urls(std::span<const RelayTunnel> tunnels);

}  // namespace quillmarsh::viewer::turn_tunnel
