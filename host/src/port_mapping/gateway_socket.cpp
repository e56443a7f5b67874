#include "port_mapping/gateway_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quillmarsh::host::port_mapping {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

asio::ip::address_v4 to_asio(const rtc::net::IpAddress& address) {
    const std::uint8_t* b = address.data();
    return asio::ip::address_v4({b[0], b[1], b[2], b[3]});
}

}  // namespace

Result<void> GatewaySocket::send(std::span<const std::uint8_t> bytes) {
    boost::system::error_code error;
    socket_->send(asio::buffer(bytes.data(), bytes.size()), 0, error);
    if (error) return std::unexpected(Error(error.message()));
    return {};
}

runtime::awaitable<Result<std::vector<std::uint8_t>>> GatewaySocket::receive(std::size_t limit) {
    std::vector<std::uint8_t> buffer(limit);
    auto [error, size] = co_await socket_->async_receive(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::unexpected(Error(error.message()));
    buffer.resize(size);
    co_return buffer;
}

runtime::awaitable<std::optional<GatewaySocket>> open_gateway_socket(rtc::net::IpAddress gateway, std::uint16_t port) {
    if (!gateway.is_v4()) co_return std::nullopt;
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_unique<udp::socket>(executor);
    boost::system::error_code error;
    socket->open(udp::v4(), error);
    const auto bind_address = gateway.is_loopback() ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();
    if (!error) socket->bind(udp::endpoint(bind_address, 0), error);
    if (!error) socket->connect(udp::endpoint(to_asio(gateway), port), error);
    udp::endpoint local;
    if (!error) local = socket->local_endpoint(error);
    if (error || !local.address().is_v4() || local.address().is_unspecified()) co_return std::nullopt;
    const auto bytes = local.address().to_v4().to_bytes();
    co_return GatewaySocket(std::move(socket), rtc::net::IpAddress::v4({bytes[0], bytes[1], bytes[2], bytes[3]}));
}

}  // namespace quillmarsh::host::port_mapping
