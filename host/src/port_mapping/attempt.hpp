#pragma once

// One attempt to have the router forward UDP 47821: PCP, then NAT-PMP on the default gateway, with
// a UPnP search running beside them.

#include <functional>
#include <optional>

#include "port_mapping/mapping_outcome.hpp"
#include "port_mapping/upnp_mapping.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

// Where the attempt looks; tests put loopback fakes here.
struct AttemptNetwork {
    std::function<std::optional<rtc::net::IpAddress>()> local_ipv4;
    // Runs as a blocking job.
    std::function<std::optional<rtc::net::IpAddress>()> default_gateway;
    std::uint16_t gateway_port = kGatewayPort;
    UpnpOptions upnp;
    // Uniform in [0, 1): the jitter of PCP renewals.
    std::function<double()> random_unit;
};

// The system's own: local_ipv4_probe, the route's next hop (or `gateway` when set), a random source.
AttemptNetwork system_attempt_network(std::optional<rtc::net::IpAddress> gateway, std::uint16_t gateway_port,
                                      rtc::net::SocketAddress search_target);

runtime::awaitable<MappingOutcome> try_map_port(AttemptNetwork network, std::optional<PortMapping> previous,
                                                MappingNonce nonce);

}  // namespace quillmarsh::host::port_mapping
