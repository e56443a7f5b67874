#pragma once

// The tunnel's UDP socket on 127.0.0.1: received from by the tunnel task alone (as a select source),
// sent from by every connection of the tunnel.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include <boost/asio/ip/udp.hpp>

#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/detail/wait.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::turn_tunnel {

struct ReceivedDatagram {
    rtc::net::SocketAddress from;
    std::size_t size = 0;  // bytes at the front of TunnelSocket::buffer()
};

class TunnelSocket;

namespace detail {
struct TunnelReceivePoller {
    using value_type = Result<ReceivedDatagram>;
    std::shared_ptr<TunnelSocket> socket;
    std::optional<value_type> poll(runtime::detail::WaitNode& node) const;
    void disarm(runtime::detail::WaitNode& node) const;
};
}  // namespace detail

class TunnelSocket : public std::enable_shared_from_this<TunnelSocket> {
public:
    static constexpr std::size_t kBufferSize = 65536;

    // A socket bound to 127.0.0.1 on a port the system picks.
    static Result<std::shared_ptr<TunnelSocket>> bind_loopback(const boost::asio::any_io_executor& executor);
    explicit TunnelSocket(boost::asio::ip::udp::socket socket) : socket_(std::move(socket)) {}

    Result<rtc::net::SocketAddress> local_address() const;
    // Without waiting; a datagram the kernel cannot take is lost, as on any UDP path.
    void send_to(std::span<const std::uint8_t> bytes, const rtc::net::SocketAddress& to);
    // The next datagram, as a select source; its bytes stay in buffer() until the next receive.
    runtime::Source<detail::TunnelReceivePoller> receive() { return runtime::Source(detail::TunnelReceivePoller{shared_from_this()}); }
    std::span<const std::uint8_t> bytes(std::size_t size) const { return std::span(buffer_).first(size); }
    // Ends a pending wait, so that nothing keeps the socket open once the tunnel task is gone.
    void cancel();

private:
    friend struct detail::TunnelReceivePoller;
    boost::asio::ip::udp::socket socket_;
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::mutex mutex_;
    runtime::detail::WaitList waiters_;
    bool waiting_ = false;
};

}  // namespace quillmarsh::viewer::turn_tunnel
