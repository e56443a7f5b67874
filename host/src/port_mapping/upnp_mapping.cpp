#include "port_mapping/upnp_mapping.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "port_mapping/reachability_rules.hpp"
#include "port_mapping/ssdp_search.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::port_mapping"};

// A blocking call to the device, abandoned at the limit.
template <class T>
runtime::awaitable<Result<T>> device_call(runtime::Duration limit, std::function<Result<T>()> call) {
    auto job = runtime::blocking(std::move(call));
    auto answer = co_await runtime::timeout(limit, std::move(job));
    if (!answer) co_return std::unexpected(Error("the gateway device did not answer in time"));
    co_return std::move(*answer);
}

}  // namespace

runtime::awaitable<void> search_upnp_gateway(rtc::net::IpAddress local, std::optional<rtc::net::IpAddress> gateway,
                                             UpnpOptions options, runtime::OneShotSender<UpnpSearchResult> found) {
    if (!gateway) {
        std::move(found).send(std::unexpected(Error("no default IPv4 gateway to accept an answer from")));
        co_return;
    }
    auto location = co_await search_gateway_location(local, *gateway, options.search_target, options.search_limit);
    if (!location) {
        std::move(found).send(std::unexpected(location.error()));
        co_return;
    }
    std::string url = *location;
    std::function<Result<UpnpDevice>()> describe = [url] { return describe_upnp_gateway(url); };
    auto device = co_await device_call<UpnpDevice>(options.step_limit, std::move(describe));
    std::move(found).send(std::move(device));
}

std::vector<std::uint16_t> upnp_candidate_ports(std::optional<std::uint16_t> preferred) {
    const std::uint16_t first = preferred.value_or(kInternalPort);
    std::vector<std::uint16_t> ports{first};
    for (std::uint16_t port = kInternalPort; port < kInternalPort + 4; ++port) {
        if (port != first) ports.push_back(port);
    }
    return ports;
}

runtime::awaitable<std::optional<MappingOutcome>> run_upnp_phase(runtime::OneShotReceiver<UpnpSearchResult> found,
                                                                 rtc::net::IpAddress local,
                                                                 std::optional<std::uint16_t> preferred,
                                                                 runtime::Duration step_limit) {
    auto result = co_await found.recv();
    if (!result) co_return std::nullopt;
    if (!*result) {
        log::debug(kLog, "no UPnP gateway: {}", result->error().message());
        co_return std::nullopt;
    }
    const UpnpDevice device = **result;
    std::function<Result<std::string>()> ask_address = [device] { return upnp_external_address(device); };
    auto address_text = co_await device_call<std::string>(step_limit, std::move(ask_address));
    if (!address_text) {
        co_return MappingOutcome(Refused{fmt::format("UPnP has no external address: {}", address_text.error().message())});
    }
    const auto address = rtc::net::IpAddress::parse(*address_text);
    if (!address || !address->is_v4()) {
        co_return MappingOutcome(Refused{fmt::format("UPnP reports the address {}", *address_text)});
    }
    if (!classify_ipv4(*address)) co_return MappingOutcome(DoubleNat{*address});
    std::string last_error;
    for (const std::uint16_t port : upnp_candidate_ports(preferred)) {
        std::function<Result<void>()> add = [device, port, local] { return upnp_add_port_mapping(device, port, local); };
        auto added = co_await device_call<void>(step_limit, std::move(add));
        if (added) {
            co_return MappingOutcome(Mapped{PortMapping{.gateway = device,
                                                        .renew_interval = kUpnpRenewInterval,
                                                        .internal = {local, kInternalPort},
                                                        .external = {*address, port},
                                                        .method = MappingMethod::Upnp}});
        }
        last_error = added.error().message();
    }
    co_return MappingOutcome(Refused{fmt::format("UPnP: {}", last_error), *address});
}

}  // namespace quillmarsh::host::port_mapping
