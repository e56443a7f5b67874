#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "turn_tunnel/relay_stream.hpp"
#include "turn_tunnel/relay_target.hpp"
#include "turn_tunnel/tunnel_socket.hpp"

namespace quillmarsh::viewer::turn_tunnel {

// The system's name resolver (an IP literal is taken as it is); blocking, so run off the async threads.
using Resolver = std::function<Result<std::vector<rtc::net::SocketAddress>>(const std::string& host, std::uint16_t port)>;
Resolver system_resolver();

// Set once per tunnel, by whichever connection gets there first.
struct TunnelFlags {
    std::atomic<bool> reachable{false};
    std::atomic<bool> unreachable_reported{false};
};

// What a tunnel's connections share with it.
struct RelayContext {
    RelayTarget target;  // without credentials
    std::string label;
    std::shared_ptr<TunnelSocket> socket;
    std::shared_ptr<boost::asio::ssl::context> tls;  // only for a TLS target
    Resolver resolve;
    TunnelFlags flags;
};

// "relay over {} reachable", the first time for the tunnel.
void log_relay_reachable(RelayContext& context);

// IPv4 before IPv6, each in the resolver's order, the first four.
std::vector<rtc::net::SocketAddress> connect_order(std::vector<rtc::net::SocketAddress> resolved);

// One connection to the server for one local peer; returns the peer's address however it ends.
runtime::awaitable<rtc::net::SocketAddress> relay_connection_task(rtc::net::SocketAddress peer, std::shared_ptr<RelayContext> context,
                                                                  runtime::Receiver<Frame> frames);

}  // namespace quillmarsh::viewer::turn_tunnel
