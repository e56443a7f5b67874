#include "port_mapping/attempt.hpp"

#include <random>

#include <fmt/format.h>

#include "port_mapping/default_gateway.hpp"
#include "port_mapping/gateway_exchange.hpp"
#include "port_mapping/pcp_deletion.hpp"
#include "port_mapping/reachability_rules.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::port_mapping"};

template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const std::array<std::uint8_t, N>& a) {
    return std::vector<std::uint8_t>(a.begin(), a.end());
}

runtime::awaitable<std::optional<MappingOutcome>> pcp_phase(const AttemptNetwork& network, rtc::net::IpAddress gateway,
                                                            std::optional<rtc::net::SocketAddress> suggestion,
                                                            MappingNonce nonce) {
    auto socket = co_await open_gateway_socket(gateway, network.gateway_port);
    if (!socket) co_return std::nullopt;
    std::vector<std::uint8_t> request =
        bytes_of(build_pcp_map_request(socket->local_address(), nonce, suggestion, kRequestedLifetime));
    GatewayRetransmitter<PcpVerdict>::Checker check = [nonce](std::span<const std::uint8_t> bytes) {
        return check_pcp_response(bytes, nonce);
    };
    auto verdict = co_await gateway_exchange<PcpVerdict>(*socket, std::move(request), kRequestExchange, std::move(check));
    if (!verdict || std::holds_alternative<UnsupportedVersion>(*verdict)) co_return std::nullopt;
    if (const auto* error = std::get_if<GatewayError>(&*verdict)) {
        co_return MappingOutcome(Refused{fmt::format("PCP {}", pcp_result_text(error->code))});
    }
    const PcpGranted granted = std::get<PcpGranted>(*verdict);
    if (!granted.usable()) co_return MappingOutcome(Refused{"PCP granted no usable mapping"});
    const rtc::net::SocketAddress external{*granted.address, granted.port};
    if (!classify_ipv4(*granted.address)) {
        co_await delete_pcp_mapping(gateway, network.gateway_port, nonce, external, kDeletionExchange);
        co_return MappingOutcome(DoubleNat{*granted.address});
    }
    co_return MappingOutcome(Mapped{PortMapping{
        .gateway = PcpGateway{{gateway, network.gateway_port}, nonce},
        .renew_interval = pcp_renew_interval(granted.lifetime, network.random_unit()),
        .internal = {socket->local_address(), kInternalPort},
        .external = external,
        .method = MappingMethod::Pcp,
    }});
}

runtime::awaitable<std::optional<MappingOutcome>> nat_pmp_phase(const AttemptNetwork& network,
                                                                rtc::net::IpAddress gateway,
                                                                std::optional<std::uint16_t> suggested_port) {
    auto socket = co_await open_gateway_socket(gateway, network.gateway_port);
    if (!socket) co_return std::nullopt;
    std::vector<std::uint8_t> address_request = bytes_of(build_nat_pmp_address_request());
    GatewayRetransmitter<NatPmpVerdict>::Checker check_address = check_nat_pmp_address_response;
    auto address = co_await gateway_exchange<NatPmpVerdict>(*socket, std::move(address_request), kRequestExchange,
                                                            std::move(check_address));
    if (!address) co_return std::nullopt;
    if (const auto* error = std::get_if<GatewayError>(&*address)) {
        co_return MappingOutcome(Refused{fmt::format("NAT-PMP {}", nat_pmp_result_text(error->code))});
    }
    const auto* found = std::get_if<NatPmpAddress>(&*address);
    if (found == nullptr) co_return std::nullopt;
    const rtc::net::IpAddress external = found->address;
    if (!classify_ipv4(external)) co_return MappingOutcome(DoubleNat{external});

    std::vector<std::uint8_t> map_request =
        bytes_of(build_nat_pmp_map_request(suggested_port.value_or(kInternalPort), kRequestedLifetime));
    GatewayRetransmitter<NatPmpVerdict>::Checker check_map = check_nat_pmp_map_response;
    auto mapped =
        co_await gateway_exchange<NatPmpVerdict>(*socket, std::move(map_request), kRequestExchange, std::move(check_map));
    if (mapped) {
        if (const auto* error = std::get_if<GatewayError>(&*mapped)) {
            co_return MappingOutcome(Refused{fmt::format("NAT-PMP {}", nat_pmp_result_text(error->code)), external});
        }
        if (const auto* grant = std::get_if<NatPmpMapped>(&*mapped); grant && grant->port != 0 && grant->lifetime != 0) {
            co_return MappingOutcome(Mapped{PortMapping{
                .gateway = NatPmpGateway{{gateway, network.gateway_port}},
                .renew_interval = nat_pmp_renew_interval(grant->lifetime),
                .internal = {socket->local_address(), kInternalPort},
                .external = {external, grant->port},
                .method = MappingMethod::NatPmp,
            }});
        }
    }
    co_return MappingOutcome(Refused{"NAT-PMP did not map the port", external});
}

bool ends_attempt(const std::optional<MappingOutcome>& outcome) {
    return outcome && (std::holds_alternative<Mapped>(*outcome) || std::holds_alternative<DoubleNat>(*outcome));
}

}  // namespace

AttemptNetwork system_attempt_network(std::optional<rtc::net::IpAddress> gateway, std::uint16_t gateway_port,
                                      rtc::net::SocketAddress search_target) {
    auto random = std::make_shared<std::mt19937_64>(std::random_device{}());
    return AttemptNetwork{
        .local_ipv4 = local_ipv4_probe,
        .default_gateway = [gateway] { return gateway ? gateway : default_ipv4_gateway(); },
        .gateway_port = gateway_port,
        .upnp = UpnpOptions{.search_target = search_target},
        .random_unit = [random] { return std::uniform_real_distribution<double>(0.0, 1.0)(*random); },
    };
}

runtime::awaitable<MappingOutcome> try_map_port(AttemptNetwork network, std::optional<PortMapping> previous,
                                                MappingNonce nonce) {
    const auto local = network.local_ipv4();
    if (!local || classify_ipv4(*local)) co_return Unavailable{};
    std::optional<rtc::net::SocketAddress> suggestion;
    if (previous) suggestion = previous->external;
    std::optional<std::uint16_t> suggested_port;
    if (suggestion) suggested_port = suggestion->port;

    // The search takes only the gateway's own answer, so it needs the gateway before it starts.
    auto lookup = network.default_gateway;
    std::optional<rtc::net::IpAddress> gateway;
    try {
        gateway = co_await runtime::blocking(std::move(lookup));
    } catch (const std::exception&) {
        gateway.reset();
    }
    auto channel = runtime::oneshot<UpnpSearchResult>();
    auto search_task = search_upnp_gateway(*local, gateway, network.upnp, std::move(channel.first));
    runtime::JoinHandle<void> search = runtime::spawn(std::move(search_task));

    std::optional<MappingOutcome> gateway_outcome;
    if (!gateway) {
        log::debug(kLog, "no default IPv4 gateway to ask for PCP or NAT-PMP");
    } else {
        gateway_outcome = co_await pcp_phase(network, *gateway, suggestion, nonce);
        if (!gateway_outcome) gateway_outcome = co_await nat_pmp_phase(network, *gateway, suggested_port);
    }
    if (ends_attempt(gateway_outcome)) {
        search.abort();
        co_return std::move(*gateway_outcome);
    }
    auto upnp_phase = run_upnp_phase(std::move(channel.second), *local, suggested_port, network.upnp.step_limit);
    auto upnp = co_await std::move(upnp_phase);
    if (upnp) co_return std::move(*upnp);
    if (gateway_outcome) co_return std::move(*gateway_outcome);
    co_return Unavailable{};
}

}  // namespace quillmarsh::host::port_mapping
