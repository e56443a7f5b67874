#pragma once

// A UDP socket connected to the gateway's port: only the gateway's datagrams arrive, and its local
// address is the client address of PCP requests.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

class GatewaySocket {
public:
    GatewaySocket(std::unique_ptr<boost::asio::ip::udp::socket> socket, rtc::net::IpAddress local)
        : socket_(std::move(socket)), local_(local) {}

    const rtc::net::IpAddress& local_address() const { return local_; }
    Result<void> send(std::span<const std::uint8_t> bytes);
    // The next datagram, at most `limit` bytes of it.
    runtime::awaitable<Result<std::vector<std::uint8_t>>> receive(std::size_t limit);

private:
    std::unique_ptr<boost::asio::ip::udp::socket> socket_;
    rtc::net::IpAddress local_;
};

// Bound to port 0 of 0.0.0.0 (of 127.0.0.1 for a loopback gateway) and connected; none when any
// step fails or the local address is not a usable IPv4 address.
runtime::awaitable<std::optional<GatewaySocket>> open_gateway_socket(rtc::net::IpAddress gateway, std::uint16_t port);

}  // namespace quillmarsh::host::port_mapping
