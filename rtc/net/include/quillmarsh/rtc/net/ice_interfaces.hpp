#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quillmarsh/rtc/net/interfaces.hpp"

namespace quillmarsh::rtc::net {

// One address of one adapter as the adapter enumeration reports it.
struct AdapterAddress {
    std::string name;
    std::optional<IpAddress> address;
    std::optional<IpAddress> netmask;
};

// The addresses ICE may use at all: no loopback, unspecified or link-local ones, in their order.
std::vector<InterfaceAddress> collect_interface_networks(const std::vector<AdapterAddress>& adapters);

// "a.b.c.d:0" and "[v6]:0" for each address once, leaving out the adapters named in `excluded`.
std::vector<std::string> collect_ice_interfaces(const std::vector<InterfaceAddress>& interfaces,
                                                const std::set<std::string>& excluded);

}  // namespace quillmarsh::rtc::net
