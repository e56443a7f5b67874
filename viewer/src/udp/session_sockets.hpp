#pragma once

// The process-wide set of addresses under which the tunnels see this session's ICE sockets.

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::viewer::udp {

void register_session_socket(const rtc::net::SocketAddress& seen_as);
void unregister_session_socket(const rtc::net::SocketAddress& seen_as);

// True when `address` is one of this session's ICE sockets as a tunnel sees it.
bool session_socket_filter(const rtc::net::SocketAddress& address);

}  // namespace quillmarsh::viewer::udp
