#include "port_mapping/pcp_deletion.hpp"

#include "port_mapping/gateway_exchange.hpp"

namespace quillmarsh::host::port_mapping {

runtime::awaitable<bool> delete_pcp_mapping(rtc::net::IpAddress gateway, std::uint16_t port, MappingNonce nonce,
                                            rtc::net::SocketAddress external, ExchangeParameters parameters) {
    auto socket = co_await open_gateway_socket(gateway, port);
    if (!socket) co_return false;
    const auto bytes = build_pcp_map_request(socket->local_address(), nonce, external, 0);
    std::vector<std::uint8_t> request(bytes.begin(), bytes.end());
    GatewayRetransmitter<PcpVerdict>::Checker check = [nonce](std::span<const std::uint8_t> answer) {
        return check_pcp_response(answer, nonce);
    };
    auto verdict = co_await gateway_exchange<PcpVerdict>(*socket, std::move(request), parameters, std::move(check));
    co_return verdict && std::holds_alternative<PcpGranted>(*verdict);
}

}  // namespace quillmarsh::host::port_mapping
