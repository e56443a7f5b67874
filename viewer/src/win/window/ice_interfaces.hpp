#pragma once

// The local addresses the viewer's ICE agent binds: every interface, except other cards on the same
// network as the one the default route uses (they would only offer the same path twice).

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/rtc/net/ice_interfaces.hpp"

namespace quillmarsh::viewer::window {

// Any address the default route covers; nothing is sent to it.
inline constexpr const char* kRouteProbeAddress = "192.0.2.1";

// `routed`: this computer's IPv4 address towards the probe, none when there is no route.
std::vector<std::string> filter_ice_interfaces(const std::vector<rtc::net::AdapterAddress>& adapters,
                                               const std::optional<rtc::net::IpAddress>& routed);

// The same for this computer's adapters and routing.
std::vector<std::string> filter_ice_interfaces(const std::string& probe_address = kRouteProbeAddress);

// The local address a UDP socket connected to `probe_address`:53 gets; none without a route.
std::optional<rtc::net::IpAddress> routed_local_address(const std::string& probe_address);

}  // namespace quillmarsh::viewer::window
