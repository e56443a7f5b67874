#include "quillmarsh/ice_interfaces/ice_interfaces.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmarsh::ice_interfaces {
namespace {

// A connect of a UDP socket sends nothing; it only picks the route.
constexpr std::uint32_t kPublicProbeAddress = (8u << 24) | (8u << 16) | (8u << 8) | 8u;
constexpr std::uint16_t kPublicProbePort = 53;

std::vector<std::string> default_addresses() { return {"0.0.0.0:0", "[::]:0"}; }

bool same_subnet(const rtc::net::IpAddress& a, const rtc::net::IpAddress& b, const rtc::net::IpAddress& mask) {
    for (std::size_t i = 0; i < 4; ++i) {
        if ((a.data()[i] & mask.data()[i]) != (b.data()[i] & mask.data()[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<rtc::net::IpAddress> routed_ipv4_address() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kPublicProbePort);
    target.sin_addr.s_addr = htonl(kPublicProbeAddress);
    std::optional<rtc::net::IpAddress> found;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        auto address = rtc::net::SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&local));
        if (address) found = address->ip;
    }
    ::close(fd);
    return found;
}

std::vector<std::string> filter_ice_interfaces(const std::vector<rtc::net::InterfaceAddress>& interfaces,
                                               const std::optional<rtc::net::IpAddress>& routed,
                                               const log::Target& target) {
    if (!routed || !routed->is_v4() || routed->is_unspecified()) return default_addresses();
    auto routed_entry = std::find_if(interfaces.begin(), interfaces.end(),
                                     [&](const rtc::net::InterfaceAddress& entry) { return entry.address == *routed; });
    if (routed_entry == interfaces.end()) return default_addresses();
    rtc::net::IpAddress mask = rtc::net::IpAddress::v4({255, 255, 255, 0});
    if (routed_entry->netmask && routed_entry->netmask->is_v4() && !routed_entry->netmask->is_unspecified()) {
        mask = *routed_entry->netmask;
    }
    std::vector<std::string> left_out;
    for (const auto& entry : interfaces) {
        if (!entry.address.is_v4() || entry.name == routed_entry->name) continue;
        if (!same_subnet(entry.address, *routed, mask)) continue;
        if (std::find(left_out.begin(), left_out.end(), entry.name) == left_out.end()) left_out.push_back(entry.name);
    }
    if (left_out.empty()) return default_addresses();
    log::info(target, "ICE leaves out {} (same network as the routed interface)", fmt::join(left_out, ", "));
    return rtc::net::collect_ice_interfaces(interfaces, std::set<std::string>(left_out.begin(), left_out.end()));
}

std::vector<std::string> filter_ice_interfaces(const log::Target& target) {
    return filter_ice_interfaces(rtc::net::local_interface_addresses(), routed_ipv4_address(), target);
}

std::vector<std::string> filter_usable_ice_interfaces(const log::Target& target) {
    std::vector<rtc::net::AdapterAddress> adapters;
    for (const auto& entry : rtc::net::local_interface_addresses()) {
        if (!entry.name.empty()) adapters.push_back({entry.name, entry.address, entry.netmask});
    }
    return filter_ice_interfaces(rtc::net::collect_interface_networks(adapters), routed_ipv4_address(), target);
}

}  // namespace quillmarsh::ice_interfaces
