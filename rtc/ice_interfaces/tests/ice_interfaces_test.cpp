// The bind-address rule over injected interface lists.

#include <gtest/gtest.h>

#include "quillmarsh/ice_interfaces/ice_interfaces.hpp"

namespace quillmarsh::ice_interfaces {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::ice_interfaces"};

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

rtc::net::InterfaceAddress entry(const char* name, const char* address, const char* mask = nullptr) {
    return {name, ip(address), mask ? std::optional(ip(mask)) : std::nullopt};
}

struct FilterCase {
    const char* name;
    std::vector<rtc::net::InterfaceAddress> interfaces;
    std::optional<rtc::net::IpAddress> routed;
    std::vector<std::string> expected;
    const char* line;  // the INFO line, or nullptr for none
};

class FilterIceInterfacesTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterIceInterfacesTest, ChoosesBindAddresses) {
    const FilterCase& c = GetParam();
    log::Capture capture{log::Filter(log::Level::Debug)};
    EXPECT_EQ(filter_ice_interfaces(c.interfaces, c.routed, kLog), c.expected);
    if (c.line != nullptr) {
        EXPECT_EQ(capture.count(c.line), 1u);
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].target, "quillmarsh_host::ice_interfaces");
    } else {
        EXPECT_TRUE(capture.records().empty());
    }
}

const std::vector<std::string> kDefault{"0.0.0.0:0", "[::]:0"};

const rtc::net::InterfaceAddress kCard = entry("eth0", "192.168.1.10", "255.255.255.0");
const rtc::net::InterfaceAddress kCardV6 = entry("eth0", "fe80::1");
const rtc::net::InterfaceAddress kSwitch = entry("vEthernet", "192.168.1.20", "255.255.255.0");

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterIceInterfacesTest,
    ::testing::Values(
        FilterCase{"VirtualSwitchOnTheSameSubnetIsLeftOut",
                   {entry("lo", "127.0.0.1", "255.0.0.0"), kCard, kCardV6, kSwitch, entry("vEthernet", "fe80::2"),
                    entry("wlan0", "10.0.0.5", "255.0.0.0"), entry("eth0", "192.168.1.10", "255.255.255.0")},
                   ip("192.168.1.10"),
                   {"127.0.0.1:0", "192.168.1.10:0", "[fe80::1]:0", "10.0.0.5:0"},
                   "ICE leaves out vEthernet (same network as the routed interface)"},
        FilterCase{"SecondCardOnAnotherNetworkKeepsTheDefault",
                   {kCard, entry("eth1", "10.0.0.5", "255.0.0.0")}, ip("192.168.1.10"), kDefault, nullptr},
        FilterCase{"NoRoutedAddressKeepsTheDefault", {kCard, kSwitch}, std::nullopt, kDefault, nullptr},
        FilterCase{"RoutedAddressUnspecifiedKeepsTheDefault", {kCard, kSwitch}, ip("0.0.0.0"), kDefault, nullptr},
        FilterCase{"RoutedAddressIpv6KeepsTheDefault", {kCard, kSwitch}, ip("2001:db8::1"), kDefault, nullptr},
        FilterCase{"RoutedAddressOnNoInterfaceKeepsTheDefault", {kCard, kSwitch}, ip("192.168.1.99"), kDefault, nullptr},
        FilterCase{"MissingMaskMeansSlash24",
                   {entry("eth0", "192.168.1.10"), entry("br0", "192.168.1.77"), entry("br1", "192.168.2.77")},
                   ip("192.168.1.10"), {"192.168.1.10:0", "192.168.2.77:0"},
                   "ICE leaves out br0 (same network as the routed interface)"},
        FilterCase{"ZeroMaskMeansSlash24",
                   {entry("eth0", "192.168.1.10", "0.0.0.0"), entry("br0", "192.168.1.77"), entry("br1", "192.168.2.77")},
                   ip("192.168.1.10"), {"192.168.1.10:0", "192.168.2.77:0"},
                   "ICE leaves out br0 (same network as the routed interface)"},
        FilterCase{"WiderMaskLeavesOutMore",
                   {entry("eth0", "10.1.2.3", "255.0.0.0"), entry("docker0", "10.200.0.1"), entry("tun0", "10.9.9.9")},
                   ip("10.1.2.3"), {"10.1.2.3:0"},
                   "ICE leaves out docker0, tun0 (same network as the routed interface)"},
        FilterCase{"OtherAddressesOfTheRoutedInterfaceStay",
                   {kCard, entry("eth0", "192.168.1.11"), kSwitch}, ip("192.168.1.10"),
                   {"192.168.1.10:0", "192.168.1.11:0"},
                   "ICE leaves out vEthernet (same network as the routed interface)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh::ice_interfaces
