#include "turn_tunnel/tunnel_socket.hpp"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

namespace quillmarsh::viewer::turn_tunnel {

namespace asio = boost::asio;
using asio::ip::udp;

Result<std::shared_ptr<TunnelSocket>> TunnelSocket::bind_loopback(const asio::any_io_executor& executor) {
    udp::socket socket(executor);
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (!ec) socket.bind({asio::ip::address_v4::loopback(), 0}, ec);
    if (ec) return fail(ec.message());
    return std::make_shared<TunnelSocket>(std::move(socket));
}

Result<rtc::net::SocketAddress> TunnelSocket::local_address() const {
    boost::system::error_code ec;
    auto endpoint = socket_.local_endpoint(ec);
    if (ec) return fail(ec.message());
    return *rtc::net::SocketAddress::from_sockaddr(endpoint.data());
}

void TunnelSocket::send_to(std::span<const std::uint8_t> bytes, const rtc::net::SocketAddress& to) {
    sockaddr_storage name{};
    const unsigned length = to.to_sockaddr(name);
    // Straight to the kernel: connections send from their own threads while the tunnel task waits.
    (void)::sendto(socket_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&name),
                   length);
}

void TunnelSocket::cancel() {
    boost::system::error_code ec;
    socket_.cancel(ec);
}

namespace detail {

std::optional<Result<ReceivedDatagram>> TunnelReceivePoller::poll(runtime::detail::WaitNode& node) const {
    TunnelSocket& s = *socket;
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    const ssize_t n = ::recvfrom(s.socket_.native_handle(), s.buffer_.data(), s.buffer_.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&name), &length);
    if (n >= 0) {
        disarm(node);
        auto from = rtc::net::SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&name));
        if (!from) return Result<ReceivedDatagram>(fail("a datagram from an address of an unknown kind"));
        return Result<ReceivedDatagram>(ReceivedDatagram{*from, static_cast<std::size_t>(n)});
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        disarm(node);
        const int error = errno;
        // A reset (an ICMP answer to an earlier send) is told apart: it costs the loop no pause.
        return Result<ReceivedDatagram>(
            fail(Error::from_errno(error).message(), error == ECONNRESET ? ErrorKind::Closed : ErrorKind::Other));
    }
    std::lock_guard lock(s.mutex_);
    s.waiters_.link(node);
    if (!s.waiting_) {
        s.waiting_ = true;
        s.socket_.async_wait(udp::socket::wait_read, [self = socket](const boost::system::error_code&) {
            std::lock_guard lock(self->mutex_);
            self->waiting_ = false;
            self->waiters_.wake_all();
        });
    }
    return std::nullopt;
}

void TunnelReceivePoller::disarm(runtime::detail::WaitNode& node) const {
    std::lock_guard lock(socket->mutex_);
    socket->waiters_.unlink(node);
}

}  // namespace detail
}  // namespace quillmarsh::viewer::turn_tunnel
