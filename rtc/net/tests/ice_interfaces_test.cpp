#include <gtest/gtest.h>

#include "quillmarsh/rtc/net/ice_interfaces.hpp"

namespace quillmarsh::rtc::net {
namespace {

IpAddress ip(std::string_view text) { return IpAddress::parse(text).value(); }

TEST(IceInterfaces, KeepsOnlyAddressesIceMayUse) {
    const std::vector<AdapterAddress> adapters{
        {"lo", ip("127.0.0.1"), ip("255.0.0.0")},
        {"lo", ip("::1"), std::nullopt},
        {"apipa", ip("169.254.3.4"), ip("255.255.0.0")},
        {"apipa", ip("fe80::1"), std::nullopt},
        {"none", std::nullopt, std::nullopt},
        {"any", ip("0.0.0.0"), std::nullopt},
        {"any6", ip("::"), std::nullopt},
        {"eth0", ip("192.168.1.20"), ip("255.255.255.0")},
        {"eth0", ip("2001:db8::20"), std::nullopt},
    };
    const auto kept = collect_interface_networks(adapters);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "eth0");
    EXPECT_EQ(kept[0].address, ip("192.168.1.20"));
    EXPECT_EQ(kept[0].netmask, ip("255.255.255.0"));
    EXPECT_EQ(kept[1].address, ip("2001:db8::20"));
}

TEST(IceInterfaces, WritesEachAddressOnceWithPortZero) {
    const std::vector<InterfaceAddress> interfaces{
        {"eth0", ip("192.168.1.20"), std::nullopt},
        {"wifi", ip("192.168.1.20"), std::nullopt},
        {"eth0", ip("2001:0DB8:0:0:1:0:0:1"), std::nullopt},
        {"vpn", ip("10.8.0.2"), std::nullopt},
        {"vpn", ip("fd00::2"), std::nullopt},
        {"wifi", ip("2001:db8:0:1:1:1:1:1"), std::nullopt},
    };
    struct Case {
        std::set<std::string> excluded;
        std::vector<std::string> texts;
    } cases[] = {
        {{}, {"192.168.1.20:0", "[2001:db8::1:0:0:1]:0", "10.8.0.2:0", "[fd00::2]:0", "[2001:db8:0:1:1:1:1:1]:0"}},
        {{"vpn"}, {"192.168.1.20:0", "[2001:db8::1:0:0:1]:0", "[2001:db8:0:1:1:1:1:1]:0"}},
        {{"eth0"}, {"192.168.1.20:0", "10.8.0.2:0", "[fd00::2]:0", "[2001:db8:0:1:1:1:1:1]:0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(collect_ice_interfaces(interfaces, c.excluded), c.texts);
}

TEST(IceInterfaces, LocalAddressesCarryTheirNetmask) {
    for (const auto& entry : local_interface_addresses()) {
        if (entry.address.is_v4() && entry.address.is_loopback()) {
            EXPECT_EQ(entry.netmask, ip("255.0.0.0"));
        }
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::net
