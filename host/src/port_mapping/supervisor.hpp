#pragma once

// The long-running port-mapping task: maps (and renews) UDP 47821 on the router, probes inbound
// reachability while nothing is mapped, and publishes the status and its text.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "port_mapping/attempt.hpp"
#include "port_mapping/local_addresses.hpp"
#include "port_mapping/port_mapping_state.hpp"
#include "port_mapping/probe_verdict.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr runtime::Duration kRecheckPeriod = std::chrono::seconds(60);
inline constexpr runtime::Duration kProbeRefresh = std::chrono::seconds(300);

using InboundProbe = std::function<runtime::awaitable<std::optional<InboundProbeResult>>(rtc::net::IpAddress local)>;

struct SupervisorServices {
    AttemptNetwork network;
    InboundProbe probe;
    std::function<std::vector<LocalAddress>()> local_addresses;
    std::function<std::uint64_t()> wall_ms;
};

// The same for every run of the host on this device.
MappingNonce derive_mapping_nonce(std::string_view device_id);

// False when QUILLMARSH_DISABLE_PORT_MAPPING is set, to any value.
bool port_mapping_enabled();

// Runs until aborted.
runtime::awaitable<void> port_mapping_supervisor(PortMappingState* state, SupervisorServices services,
                                                 MappingNonce nonce, bool enabled);

}  // namespace quillmarsh::host::port_mapping
