#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "quillmarsh/runtime/queue.hpp"
#include "turn_tunnel/tunnel_socket.hpp"

namespace quillmarsh::viewer::turn_tunnel {

// One framed datagram of a local peer, on its way to the server.
using Frame = std::vector<std::uint8_t>;

using TcpStream = boost::asio::ip::tcp::socket;
using TlsStream = boost::asio::ssl::stream<TcpStream>;

// Moves TURN both ways over a connected stream until either side closes (success) or fails: the
// server's messages to `peer` through the tunnel socket, the peer's frames to the server in batches.
template <class Stream>
runtime::awaitable<Result<void>> pump_relay_stream(Stream& stream, rtc::net::SocketAddress peer,
                                                   std::shared_ptr<TunnelSocket> socket, runtime::Receiver<Frame> frames);

extern template runtime::awaitable<Result<void>> pump_relay_stream<TcpStream>(TcpStream&, rtc::net::SocketAddress,
                                                                              std::shared_ptr<TunnelSocket>,
                                                                              runtime::Receiver<Frame>);
extern template runtime::awaitable<Result<void>> pump_relay_stream<TlsStream>(TlsStream&, rtc::net::SocketAddress,
                                                                              std::shared_ptr<TunnelSocket>,
                                                                              runtime::Receiver<Frame>);

}  // namespace quillmarsh::viewer::turn_tunnel
