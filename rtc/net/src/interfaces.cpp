#include "quillmarsh/rtc/net/interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace quillmarsh::rtc::net {

std::vector<InterfaceAddress> local_interface_addresses() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP)) continue;
        auto address = SocketAddress::from_sockaddr(entry->ifa_addr);
        if (!address) continue;
        auto netmask = entry->ifa_netmask ? SocketAddress::from_sockaddr(entry->ifa_netmask) : std::nullopt;
        result.push_back({entry->ifa_name, address->ip, netmask ? std::optional(netmask->ip) : std::nullopt});
    }
    freeifaddrs(list);
    return result;
}

std::vector<IpAddress> host_addresses_for(const IpAddress& bound, const std::vector<InterfaceAddress>& interfaces) {
    if (!bound.is_unspecified()) return {bound};
    std::vector<IpAddress> result;
    for (const auto& entry : interfaces) {
        const auto& a = entry.address;
        if (a.family() != bound.family() || a.is_loopback() || (!a.is_v4() && a.is_link_local())) continue;
        bool seen = false;
        for (const auto& r : result) seen = seen || r == a;
        if (!seen) result.push_back(a);
    }
    return result;
}

}  // namespace quillmarsh::rtc::net
