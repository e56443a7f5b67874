#pragma once

// The next hop of the route towards the internet, asked of the kernel over netlink.

#include <optional>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::port_mapping {

// The gateway of the route to 192.0.2.1; none for an on-link route, a loopback or 0.0.0.0 hop, or
// no route. Blocks briefly: run it as a blocking job.
std::optional<rtc::net::IpAddress> default_ipv4_gateway();

}  // namespace quillmarsh::host::port_mapping
