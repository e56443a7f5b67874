#include "win/window/ice_interfaces.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};
using rtc::net::IpAddress;

const std::vector<std::string> kEveryInterface{"0.0.0.0:0", "[::]:0"};

bool same_network(const IpAddress& a, const IpAddress& b, const IpAddress& mask) {
    for (std::size_t i = 0; i < 4; ++i) {
        if ((a.data()[i] & mask.data()[i]) != (b.data()[i] & mask.data()[i])) return false;
    }
    return true;
}

bool zero_mask(const IpAddress& mask) { return mask.data()[0] == 0 && mask.data()[1] == 0 && mask.data()[2] == 0 && mask.data()[3] == 0; }

}  // namespace

std::vector<std::string> filter_ice_interfaces(const std::vector<rtc::net::AdapterAddress>& adapters,
                                               const std::optional<IpAddress>& routed) {
    std::vector<rtc::net::AdapterAddress> named;
    for (const auto& a : adapters) {
        if (!a.name.empty()) named.push_back(a);
    }
    const auto entries = rtc::net::collect_interface_networks(named);
    if (!routed || !routed->is_v4() || routed->is_unspecified()) return kEveryInterface;
    const rtc::net::InterfaceAddress* route = nullptr;
    for (const auto& e : entries) {
        if (e.address.is_v4() && e.address == *routed) {
            route = &e;
            break;
        }
    }
    if (route == nullptr) return kEveryInterface;
    IpAddress mask = IpAddress::v4({255, 255, 255, 0});
    if (route->netmask && route->netmask->is_v4() && !zero_mask(*route->netmask)) mask = *route->netmask;
    std::set<std::string> left_out;
    for (const auto& e : entries) {
        if (!e.address.is_v4() || e.name == route->name || !same_network(e.address, *routed, mask)) continue;
        left_out.insert(e.name);
    }
    if (left_out.empty()) return kEveryInterface;
    std::string names;
    for (const auto& name : left_out) names += (names.empty() ? "" : ", ") + name;
    log::info(kLog, "ICE leaves out {} (same network as the routed interface)", names);
    return rtc::net::collect_ice_interfaces(entries, left_out);
}

std::optional<IpAddress> routed_local_address(const std::string& probe_address) {
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(53);
    if (::inet_pton(AF_INET, probe_address.c_str(), &probe.sin_addr) != 1) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<IpAddress> local;
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof(probe)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && bound.sin_family == AF_INET) {
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &bound.sin_addr, 4);
        local = IpAddress::v4(bytes);
    }
    ::close(fd);
    return local;
}

std::vector<std::string> filter_ice_interfaces(const std::string& probe_address) {
    std::vector<rtc::net::AdapterAddress> adapters;
    for (const auto& i : rtc::net::local_interface_addresses()) adapters.push_back({i.name, i.address, i.netmask});
    return filter_ice_interfaces(adapters, routed_local_address(probe_address));
}

}  // namespace quillmarsh::viewer::window
