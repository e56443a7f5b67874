#include "quillmarsh/test_support/tapped_socket.hpp"

#include <memory>
#include <utility>

namespace quillmarsh::test_support {
namespace {

namespace net = rtc::net;

using Handler = std::function<void(Result<net::Datagram>)>;

// Receives for the stack, asking again in its place whenever the tap keeps a datagram back.
void receive_through(const std::shared_ptr<net::UdpSocket>& inner, const std::shared_ptr<const SocketTap>& tap, Handler handler) {
    inner->async_receive([inner, tap, handler = std::move(handler)](Result<net::Datagram> received) mutable {
        if (received && tap->lost && tap->lost(*received)) {
            receive_through(inner, tap, std::move(handler));
            return;
        }
        handler(std::move(received));
    });
}

class TappedSocket final : public net::UdpSocket {
public:
    TappedSocket(std::shared_ptr<net::UdpSocket> inner, std::shared_ptr<const SocketTap> tap)
        : inner_(std::move(inner)), tap_(std::move(tap)) {}

    Result<net::SocketAddress> local_address() const override { return inner_->local_address(); }
    Result<void> send_to(std::span<const std::uint8_t> bytes, const net::SocketAddress& to) override {
        if (tap_->sent) tap_->sent(*inner_, bytes, to);
        return inner_->send_to(bytes, to);
    }
    std::size_t send_batch(std::span<const net::OutgoingDatagram> datagrams) override {
        if (tap_->sent) {
            for (const auto& d : datagrams) tap_->sent(*inner_, d.bytes, d.to);
        }
        return inner_->send_batch(datagrams);
    }
    void async_receive(Handler handler) override { receive_through(inner_, tap_, std::move(handler)); }
    void close() override { inner_->close(); }
    int native_handle() override { return inner_->native_handle(); }

private:
    std::shared_ptr<net::UdpSocket> inner_;
    std::shared_ptr<const SocketTap> tap_;
};

}  // namespace

net::SocketWrapper tapped_sockets(SocketTap tap) {
    auto shared = std::make_shared<const SocketTap>(std::move(tap));
    return [shared](std::shared_ptr<net::UdpSocket> bound, const net::BindUdp&) -> Result<std::shared_ptr<net::UdpSocket>> {
        return std::make_shared<TappedSocket>(std::move(bound), shared);
    };
}

}  // namespace quillmarsh::test_support
