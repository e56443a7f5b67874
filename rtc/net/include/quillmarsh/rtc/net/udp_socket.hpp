#pragma once

// The UDP sockets of the stack: bound exactly as listed, each handed through the program's wrapper.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::rtc::net {

struct Datagram {
    SocketAddress from;
    std::vector<std::uint8_t> bytes;
};

// What the stack sends and receives through; a program's wrapper may return its own implementation.
class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    virtual Result<SocketAddress> local_address() const = 0;
    // Never blocks; a datagram the kernel cannot take now is dropped with an error.
    virtual Result<void> send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) = 0;
    // Calls `handler` once with the next datagram or the error; an error after close() is Cancelled.
    virtual void async_receive(std::function<void(Result<Datagram>)> handler) = 0;
    virtual void close() = 0;
    // The operating system's descriptor, for socket options.
    virtual int native_handle() = 0;
};

// Receives each freshly bound socket and returns what the stack uses in its place.
using SocketWrapper = std::function<Result<std::shared_ptr<UdpSocket>>(std::shared_ptr<UdpSocket> bound)>;

// One plain socket bound to exactly `address` (port 0: the system picks). IPv6 sockets are IPv6-only.
Result<std::shared_ptr<UdpSocket>> bind_udp(boost::asio::io_context& io, const SocketAddress& address);

struct BoundSocket {
    std::shared_ptr<UdpSocket> socket;
    SocketAddress local;
};

enum class OnBindFailure : std::uint8_t {
    FailAll,  // close what was bound and fail
    Skip,     // log a warning, leave the address out, and fail only when nothing could be bound
};

// Binds every address of `addresses` in order and passes each socket through `wrapper` (when set).
Result<std::vector<BoundSocket>> bind_udp_sockets(boost::asio::io_context& io, std::span<const SocketAddress> addresses,
                                                  const SocketWrapper& wrapper,
                                                  OnBindFailure on_failure = OnBindFailure::FailAll);

// "192.168.1.10:0", "[::]:0", "10.0.0.2:47821" texts to addresses; fails on the first that is not one.
Result<std::vector<SocketAddress>> parse_bind_list(std::span<const std::string> texts);

}  // namespace quillmarsh::rtc::net
