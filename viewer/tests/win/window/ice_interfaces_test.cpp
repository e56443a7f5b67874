#include "win/window/ice_interfaces.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::window {
namespace {

using rtc::net::AdapterAddress;
using rtc::net::IpAddress;

IpAddress ip(const char* text) { return *IpAddress::parse(text); }

TEST(FilterIceInterfaces, LeavesOutOtherCardsOnTheRoutedNetwork) {
    const std::vector<AdapterAddress> adapters{
        {"lo", ip("127.0.0.1"), ip("255.0.0.0")},
        {"eth0", ip("192.168.1.20"), ip("255.255.255.0")},
        {"eth0", ip("2001:db8::20"), std::nullopt},
        {"wlan0", ip("192.168.1.21"), ip("255.255.255.0")},
        {"wlan0", ip("2001:db8::21"), std::nullopt},
        {"wg0", ip("10.8.0.2"), ip("255.255.255.0")},
        {"wg0", ip("fe80::1"), std::nullopt},
        {"", ip("192.168.1.30"), std::nullopt},
        {"eth1", std::nullopt, std::nullopt},
    };
    log::Capture capture;
    EXPECT_EQ(filter_ice_interfaces(adapters, ip("192.168.1.20")),
              (std::vector<std::string>{"192.168.1.20:0", "[2001:db8::20]:0", "10.8.0.2:0"}));
    EXPECT_TRUE(capture.contains("ICE leaves out wlan0 (same network as the routed interface)"));

    struct Case {
        const char* name;
        std::optional<IpAddress> routed;
    };
    const std::vector<std::string> every{"0.0.0.0:0", "[::]:0"};
    for (const auto& c : {Case{"no route", std::nullopt}, Case{"unspecified", ip("0.0.0.0")},
                          Case{"no card has it", ip("172.16.0.9")}, Case{"alone on its network", ip("10.8.0.2")}}) {
        EXPECT_EQ(filter_ice_interfaces(adapters, c.routed), every) << c.name;
    }
    // Without a netmask the routed network is a /24.
    EXPECT_EQ(filter_ice_interfaces({{"a", ip("10.0.0.1"), std::nullopt}, {"b", ip("10.0.0.2"), std::nullopt},
                                     {"c", ip("10.0.1.2"), std::nullopt}},
                                    ip("10.0.0.1")),
              (std::vector<std::string>{"10.0.0.1:0", "10.0.1.2:0"}));
}

TEST(FilterIceInterfaces, TheRouteProbeSendsNothingAndKnowsLoopback) {
    EXPECT_EQ(routed_local_address("127.0.0.1"), ip("127.0.0.1"));
    EXPECT_FALSE(routed_local_address("not an address"));
}

}  // namespace
}  // namespace quillmarsh::viewer::window
