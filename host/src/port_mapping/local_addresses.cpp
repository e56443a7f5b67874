#include "port_mapping/local_addresses.hpp"

#include <ifaddrs.h>
#include <sys/socket.h>

namespace quillmarsh::host::port_mapping {
namespace {

std::optional<rtc::net::IpAddress> address_of(const sockaddr* raw) {
    if (raw == nullptr || (raw->sa_family != AF_INET && raw->sa_family != AF_INET6)) return std::nullopt;
    auto address = rtc::net::SocketAddress::from_sockaddr(raw);
    if (!address) return std::nullopt;
    return address->ip;
}

}  // namespace

std::vector<LocalAddress> gather_local_addresses() {
    std::vector<LocalAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        auto address = address_of(entry->ifa_addr);
        if (!address || address->is_loopback() || address->is_unspecified() || address->is_link_local()) continue;
        found.push_back({entry->ifa_name != nullptr ? entry->ifa_name : "", *address, address_of(entry->ifa_netmask)});
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace quillmarsh::host::port_mapping
