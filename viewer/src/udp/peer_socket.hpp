#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "quillmarsh/rtc/net/udp_socket.hpp"

namespace quillmarsh::viewer::udp {

struct PeerReceive;

// One ICE socket as the stack sees it: the socket it bound, and a sibling on 127.0.0.1 that carries
// its traffic to the relay tunnels. Registered under `seen_as` for as long as it lives.
class PeerSocket final : public rtc::net::UdpSocket {
public:
    PeerSocket(std::shared_ptr<rtc::net::UdpSocket> inner, std::shared_ptr<rtc::net::UdpSocket> loopback,
               rtc::net::SocketAddress seen_as);
    ~PeerSocket() override;
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    Result<rtc::net::SocketAddress> local_address() const override;
    Result<void> send_to(std::span<const std::uint8_t> bytes, const rtc::net::SocketAddress& to) override;
    std::size_t send_batch(std::span<const rtc::net::OutgoingDatagram> datagrams) override;
    void async_receive(std::function<void(Result<rtc::net::Datagram>)> handler) override;
    void close() override;
    int native_handle() override;

    const rtc::net::SocketAddress& seen_as() const { return seen_as_; }
    bool has_loopback() const { return loopback_ != nullptr; }

private:
    std::shared_ptr<rtc::net::UdpSocket> inner_;
    std::shared_ptr<rtc::net::UdpSocket> loopback_;  // none: everything goes through `inner_`
    rtc::net::SocketAddress seen_as_;
    std::atomic<bool> loopback_first_{false};
    std::shared_ptr<PeerReceive> receive_;  // outlives us while a receive of a socket is pending
};

}  // namespace quillmarsh::viewer::udp
