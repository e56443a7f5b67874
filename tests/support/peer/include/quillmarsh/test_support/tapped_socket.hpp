#pragma once

// A test's tap on the test viewer's live path: the stack's UDP sockets with each send shown to the test on
// its way, and each received datagram offered to the test first, which may keep it from the stack as a
// path that lost it would.

#include <functional>
#include <span>

#include "quillmarsh/rtc/net/udp_socket.hpp"

namespace quillmarsh::test_support {

struct SocketTap {
    // Sees what the stack sends through `socket`, before it goes.
    std::function<void(rtc::net::UdpSocket& socket, std::span<const std::uint8_t> bytes, const rtc::net::SocketAddress& to)> sent;
    // True keeps the datagram from the stack.
    std::function<bool(const rtc::net::Datagram& datagram)> lost;
};

// A wrapper for TestViewerOptions::socket_wrapper that puts `tap` on every socket the viewer binds.
rtc::net::SocketWrapper tapped_sockets(SocketTap tap);

}  // namespace quillmarsh::test_support
