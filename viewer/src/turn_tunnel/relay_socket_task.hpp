#pragma once

#include <functional>
#include <memory>

#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/detail/wait.hpp"
#include "turn_tunnel/relay_connection.hpp"
#include "turn_tunnel/relay_target.hpp"
#include "turn_tunnel/tunnel_socket.hpp"

namespace quillmarsh::viewer::turn_tunnel {

// Which senders belong to this session (udp::session_socket_filter).
using SocketFilter = std::function<bool(const rtc::net::SocketAddress&)>;

// The tunnel: TURN datagrams on `socket` from the session's sockets, each local socket with a
// connection of its own to the server. Ends only when a TLS configuration cannot be made; otherwise
// it runs until aborted, which ends every connection.
runtime::awaitable<void> relay_socket_task(RelayTarget target, std::shared_ptr<TunnelSocket> socket, SocketFilter filter,
                                           Resolver resolve);

}  // namespace quillmarsh::viewer::turn_tunnel
