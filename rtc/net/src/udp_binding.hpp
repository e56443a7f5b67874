#pragma once

// Binding the stack's UDP sockets on an executor: bound exactly as listed, each handed through
// the program's wrapper. Only the ICE driver (and tests that need kernel sockets) include this:
// it brings in Asio, which no public header of the stack does.

#include <boost/asio/any_io_executor.hpp>

#include "quillmarsh/rtc/net/udp_socket.hpp"

namespace quillmarsh::rtc::net {

// One plain socket bound to exactly `address` (port 0: the system picks). IPv6 sockets are IPv6-only.
Result<std::shared_ptr<UdpSocket>> bind_udp(const boost::asio::any_io_executor& executor, const SocketAddress& address);

enum class OnBindFailure : std::uint8_t {
    FailAll,  // close what was bound and fail
    Skip,     // log a warning, leave the address out, and fail only when nothing could be bound
};

// Binds every address of `addresses` in order and passes each socket through `wrapper` (when set).
Result<std::vector<BoundSocket>> bind_udp_sockets(const boost::asio::any_io_executor& executor,
                                                  std::span<const SocketAddress> addresses, const SocketWrapper& wrapper,
                                                  OnBindFailure on_failure = OnBindFailure::FailAll);

}  // namespace quillmarsh::rtc::net
