#include "quillmarsh/rtc/net/ice_interfaces.hpp"

#include <algorithm>

namespace quillmarsh::rtc::net {

std::vector<InterfaceAddress> collect_interface_networks(const std::vector<AdapterAddress>& adapters) {
    std::vector<InterfaceAddress> kept;
    for (const auto& adapter : adapters) {
        if (!adapter.address) continue;
        const IpAddress& a = *adapter.address;
        if (a.is_loopback() || a.is_unspecified() || a.is_link_local()) continue;
        kept.push_back({adapter.name, a, adapter.netmask});
    }
    return kept;
}

std::vector<std::string> collect_ice_interfaces(const std::vector<InterfaceAddress>& interfaces,
                                                const std::set<std::string>& excluded) {
    std::vector<std::string> texts;
    std::set<IpAddress> emitted;
    for (const auto& entry : interfaces) {
        if (excluded.contains(entry.name)) continue;
        if (!emitted.insert(entry.address).second) continue;
        texts.push_back(SocketAddress{entry.address, 0}.to_string());
    }
    return texts;
}

}  // namespace quillmarsh::rtc::net
