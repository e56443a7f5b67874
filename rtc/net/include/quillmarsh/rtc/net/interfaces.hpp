#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::rtc::net {

struct InterfaceAddress {
    std::string name;
    IpAddress address;
    std::optional<IpAddress> netmask;
};

// The addresses of every interface that is up, in the operating system's order.
std::vector<InterfaceAddress> local_interface_addresses();

// The addresses a socket bound to `bound` can be reached on: itself when it is specific, otherwise
// every interface address of its family except loopback and IPv6 link-local ones.
std::vector<IpAddress> host_addresses_for(const IpAddress& bound, const std::vector<InterfaceAddress>& interfaces);

}  // namespace quillmarsh::rtc::net
