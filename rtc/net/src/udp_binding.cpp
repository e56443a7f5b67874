#include "udp_binding.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/defer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::net {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

inline constexpr log::Target kLog{"quillmarsh_rtc::net"};
// Room for a whole data-channel receive window (1 MiB of payload, which the kernel books at about
// 2.5 times for full-size datagrams; it grants twice what is asked), so a reader that is late for a
// moment loses nothing that the window let through.
constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;

udp::endpoint to_endpoint(const SocketAddress& a) {
    if (a.ip.is_v4()) {
        asio::ip::address_v4::bytes_type b;
        std::copy_n(a.ip.data(), 4, b.begin());
        return {asio::ip::address_v4(b), a.port};
    }
    asio::ip::address_v6::bytes_type b;
    std::copy_n(a.ip.data(), 16, b.begin());
    return {asio::ip::address_v6(b), a.port};
}

SocketAddress from_endpoint(const udp::endpoint& e) {
    return *SocketAddress::from_sockaddr(e.data());
}

Error from_boost(const boost::system::error_code& ec) { return Error(ec.message()); }

class AsioUdpSocket final : public UdpSocket, public std::enable_shared_from_this<AsioUdpSocket> {
public:
    explicit AsioUdpSocket(udp::socket socket) : socket_(std::move(socket)) {}

    Result<SocketAddress> local_address() const override {
        boost::system::error_code ec;
        auto endpoint = socket_.local_endpoint(ec);
        if (ec) return fail(from_boost(ec).context("could not read the socket's local address"));
        return from_endpoint(endpoint);
    }

    Result<void> send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) override {
        boost::system::error_code ec;
        socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to_endpoint(to), 0, ec);
        if (ec) return fail(from_boost(ec).context(fmt::format("could not send to {}", to)));
        return {};
    }

    std::size_t send_batch(std::span<const OutgoingDatagram> datagrams) override {
        constexpr std::size_t kMost = 64;
        std::array<udp::endpoint, kMost> names;
        std::array<iovec, kMost> parts;
        std::array<mmsghdr, kMost> headers;
        std::size_t sent = 0;
        for (std::size_t at = 0; at < datagrams.size();) {
            const std::size_t n = std::min(kMost, datagrams.size() - at);
            for (std::size_t i = 0; i < n; ++i) {
                const auto& d = datagrams[at + i];
                names[i] = to_endpoint(d.to);
                parts[i] = {const_cast<std::uint8_t*>(d.bytes.data()), d.bytes.size()};
                headers[i] = {};
                headers[i].msg_hdr.msg_name = names[i].data();
                headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(names[i].size());
                headers[i].msg_hdr.msg_iov = &parts[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            int r = ::sendmmsg(socket_.native_handle(), headers.data(), static_cast<unsigned>(n), MSG_DONTWAIT);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // The first of them failed: it is dropped, as send_to drops it.
                log::trace(kLog, "could not send to {}: {}", datagrams[at].to, std::strerror(errno));
                ++at;
                continue;
            }
            sent += static_cast<std::size_t>(r);
            at += static_cast<std::size_t>(r);
        }
        return sent;
    }

    // Datagrams that one kernel call read together are handed out one by one without waiting for the
    // socket; never from inside this call, as the kernel's own completions are not.
    void async_receive(std::function<void(Result<Datagram>)> handler) override {
        if (closed_ || !ready_.empty()) {
            std::optional<Datagram> next;
            if (!closed_) {
                next = std::move(ready_.front());
                ready_.pop_front();
            }
            asio::defer(socket_.get_executor(), [next = std::move(next), handler = std::move(handler)]() mutable {
                if (!next) return handler(fail("socket closed", ErrorKind::Cancelled));
                handler(std::move(*next));
            });
            return;
        }
        socket_.async_wait(udp::socket::wait_read, [self = shared_from_this(), handler = std::move(handler)](
                                                       const boost::system::error_code& ec) mutable {
            if (ec == asio::error::operation_aborted || self->closed_)
                return handler(fail("socket closed", ErrorKind::Cancelled));
            if (ec) return handler(fail(from_boost(ec).context("could not receive")));
            if (auto read = self->read_batch(); !read) return handler(fail(std::move(read.error())));
            if (self->ready_.empty()) return self->async_receive(std::move(handler));  // nothing after all
            Datagram next = std::move(self->ready_.front());
            self->ready_.pop_front();
            handler(std::move(next));
        });
    }

    void close() override {
        closed_ = true;
        boost::system::error_code ec;
        socket_.close(ec);
    }

    int native_handle() override { return socket_.native_handle(); }

private:
    static constexpr std::size_t kReceiveBatch = 16;
    static constexpr std::size_t kLargestDatagram = 65536;

    // Reads what the socket holds, up to a batch, into ready_; nothing read is no failure.
    Result<void> read_batch() {
        // Only the pages a datagram fills are ever touched.
        if (!slots_) slots_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveBatch * kLargestDatagram);
        std::array<sockaddr_storage, kReceiveBatch> names;
        std::array<iovec, kReceiveBatch> parts;
        std::array<mmsghdr, kReceiveBatch> headers;
        for (std::size_t i = 0; i < kReceiveBatch; ++i) {
            parts[i] = {slots_.get() + i * kLargestDatagram, kLargestDatagram};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &names[i];
            headers[i].msg_hdr.msg_namelen = sizeof names[i];
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        int n;
        do n = ::recvmmsg(socket_.native_handle(), headers.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
            return fail(Error::from_errno(errno).context("could not receive"));
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            auto from = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&names[i]));
            if (!from) continue;
            const std::uint8_t* bytes = slots_.get() + i * kLargestDatagram;
            ready_.push_back(Datagram{*from, {bytes, bytes + headers[i].msg_len}});
        }
        return {};
    }

    udp::socket socket_;
    std::atomic<bool> closed_{false};
    std::unique_ptr<std::uint8_t[]> slots_;
    std::deque<Datagram> ready_;  // read, not yet handed out
};

}  // namespace

Result<std::shared_ptr<UdpSocket>> bind_udp(const asio::any_io_executor& executor, const SocketAddress& address) {
    udp::socket socket(executor);
    boost::system::error_code ec;
    auto endpoint = to_endpoint(address);
    socket.open(endpoint.protocol(), ec);
    if (!ec && !address.ip.is_v4()) socket.set_option(asio::ip::v6_only(true), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (!ec) socket.bind(endpoint, ec);
    if (ec) return fail(from_boost(ec).context(fmt::format("could not bind UDP {}", address)));
    // The system's limit may hold it lower; the socket works either way.
    socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), ec);
    return std::make_shared<AsioUdpSocket>(std::move(socket));
}

Result<std::vector<BoundSocket>> bind_udp_sockets(const asio::any_io_executor& executor, std::span<const SocketAddress> addresses,
                                                  const SocketWrapper& wrapper, OnBindFailure on_failure) {
    std::vector<BoundSocket> bound;
    std::optional<Error> first_error;
    const BindUdp bind_beside = [&executor](const SocketAddress& address) { return bind_udp(executor, address); };
    for (const auto& address : addresses) {
        auto socket = bind_udp(executor, address);
        if (socket && wrapper) {
            socket = with_context(wrapper(*socket, bind_beside), fmt::format("could not wrap UDP {}", address));
        }
        Result<SocketAddress> local = socket ? (*socket)->local_address() : fail(socket.error());
        if (local) {
            bound.push_back({std::move(*socket), *local});
            continue;
        }
        if (socket) (*socket)->close();
        if (on_failure == OnBindFailure::FailAll) {
            for (auto& b : bound) b.socket->close();
            return fail(std::move(local.error()));
        }
        log::warn(kLog, "leaving out UDP {}: {}", address, local.error());
        if (!first_error) first_error = std::move(local.error());
    }
    if (bound.empty() && first_error) return fail(std::move(*first_error));
    return bound;
}

}  // namespace quillmarsh::rtc::net
