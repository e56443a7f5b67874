#pragma once

// The host's own interface addresses, without loopback, unspecified and link-local ones.

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::port_mapping {

struct LocalAddress {
    std::string name;
    rtc::net::IpAddress address;
    std::optional<rtc::net::IpAddress> netmask;
};

std::vector<LocalAddress> gather_local_addresses();

}  // namespace quillmarsh::host::port_mapping
