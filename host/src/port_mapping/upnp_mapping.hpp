#pragma once

// The UPnP side of a mapping attempt: the search task that runs beside PCP and NAT-PMP, and the
// phase that asks the found device for its address and a mapping.

#include <optional>
#include <vector>

#include "port_mapping/mapping_outcome.hpp"
#include "quillmarsh/runtime/oneshot.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

struct UpnpOptions {
    rtc::net::SocketAddress search_target{*rtc::net::IpAddress::parse("239.255.255.250"), 1900};
    runtime::Duration search_limit = std::chrono::seconds(5);
    // Each request to the device.
    runtime::Duration step_limit = std::chrono::seconds(3);
};

using UpnpSearchResult = Result<UpnpDevice>;

// Finds the gateway's device and sends it (or the failure) on `found`. Without a gateway no
// answer could be trusted, so the search fails at once.
runtime::awaitable<void> search_upnp_gateway(rtc::net::IpAddress local, std::optional<rtc::net::IpAddress> gateway,
                                             UpnpOptions options, runtime::OneShotSender<UpnpSearchResult> found);

// The preferred port first, then 47821 to 47824 without it.
std::vector<std::uint16_t> upnp_candidate_ports(std::optional<std::uint16_t> preferred);

// Waits for the search and maps through its device; none when no device was found.
runtime::awaitable<std::optional<MappingOutcome>> run_upnp_phase(runtime::OneShotReceiver<UpnpSearchResult> found,
                                                                 rtc::net::IpAddress local,
                                                                 std::optional<std::uint16_t> preferred,
                                                                 runtime::Duration step_limit);

}  // namespace quillmarsh::host::port_mapping
