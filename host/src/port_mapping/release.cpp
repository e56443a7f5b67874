#include "port_mapping/release.hpp"

#include <functional>

#include "port_mapping/gateway_exchange.hpp"
#include "port_mapping/pcp_deletion.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::port_mapping"};

runtime::awaitable<bool> delete_nat_pmp_mapping(rtc::net::SocketAddress gateway) {
    auto socket = co_await open_gateway_socket(gateway.ip, gateway.port);
    if (!socket) co_return false;
    const auto bytes = build_nat_pmp_map_request(0, 0);
    std::vector<std::uint8_t> request(bytes.begin(), bytes.end());
    // The map answer's checks: a result-0 answer under 16 bytes is no confirmation and is waited past.
    GatewayRetransmitter<NatPmpVerdict>::Checker check = check_nat_pmp_map_response;
    auto verdict = co_await gateway_exchange<NatPmpVerdict>(*socket, std::move(request), kDeletionExchange, std::move(check));
    co_return verdict && std::holds_alternative<NatPmpMapped>(*verdict);
}

runtime::awaitable<bool> delete_upnp_mapping(UpnpDevice device, std::uint16_t external_port) {
    std::function<Result<void>()> call = [device, external_port] { return upnp_delete_port_mapping(device, external_port); };
    auto deleted = co_await runtime::blocking(std::move(call));
    co_return deleted.has_value();
}

runtime::awaitable<bool> remove(PortMapping mapping) {
    if (const auto* pcp = std::get_if<PcpGateway>(&mapping.gateway)) {
        co_return co_await delete_pcp_mapping(pcp->address.ip, pcp->address.port, pcp->nonce, mapping.external,
                                              kDeletionExchange);
    }
    if (const auto* nat_pmp = std::get_if<NatPmpGateway>(&mapping.gateway)) {
        co_return co_await delete_nat_pmp_mapping(nat_pmp->address);
    }
    co_return co_await delete_upnp_mapping(std::get<UpnpDevice>(mapping.gateway), mapping.external.port);
}

}  // namespace

runtime::awaitable<void> release_held_mapping(PortMappingState* state) {
    std::optional<PortMapping> mapping = state->take_held_mapping();
    if (!mapping) co_return;
    const rtc::net::SocketAddress external = mapping->external;
    auto removal = remove(std::move(*mapping));
    auto confirmed = co_await runtime::timeout(kReleaseLimit, std::move(removal));
    if (confirmed && *confirmed) {
        log::info(kLog, "router no longer forwards UDP {}", external);
    } else {
        log::debug(kLog, "router did not confirm removing the port mapping; its lease ends by itself");
    }
}

}  // namespace quillmarsh::host::port_mapping
