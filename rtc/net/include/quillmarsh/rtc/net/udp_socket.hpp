#pragma once

// The UDP sockets of the stack as the stack sees them; the ICE driver binds them.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::rtc::net {

struct Datagram {
    SocketAddress from;
    std::vector<std::uint8_t> bytes;
};

struct OutgoingDatagram {
    std::span<const std::uint8_t> bytes;
    SocketAddress to;
};

// What the stack sends and receives through; a program's wrapper may return its own implementation.
class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    virtual Result<SocketAddress> local_address() const = 0;
    // Never blocks; a datagram the kernel cannot take now is dropped with an error.
    virtual Result<void> send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) = 0;
    // Sends each in order as send_to does, a datagram that fails left out; returns how many left.
    // This one sends them one by one; a socket of the kernel's hands them over in few calls.
    virtual std::size_t send_batch(std::span<const OutgoingDatagram> datagrams);
    // Calls `handler` once with the next datagram or the error; an error after close() is Cancelled.
    virtual void async_receive(std::function<void(Result<Datagram>)> handler) = 0;
    virtual void close() = 0;
    // The operating system's descriptor, for socket options.
    virtual int native_handle() = 0;
};

// Binds one more plain socket to exactly `address`, where the stack binds its own.
using BindUdp = std::function<Result<std::shared_ptr<UdpSocket>>(const SocketAddress& address)>;
// Receives each freshly bound socket and returns what the stack uses in its place; `bind` is for
// sockets the wrapper adds beside it.
using SocketWrapper = std::function<Result<std::shared_ptr<UdpSocket>>(std::shared_ptr<UdpSocket> bound, const BindUdp& bind)>;

struct BoundSocket {
    std::shared_ptr<UdpSocket> socket;
    SocketAddress local;
};

// "192.168.1.10:0", "[::]:0", "10.0.0.2:47821" texts to addresses; fails on the first that is not one.
Result<std::vector<SocketAddress>> parse_bind_list(std::span<const std::string> texts);

}  // namespace quillmarsh::rtc::net
