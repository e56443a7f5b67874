#include "quillmarsh/rtc/net/address.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "quillmarsh/rtc/net/interfaces.hpp"

namespace quillmarsh::rtc::net {
namespace {

TEST(SocketAddress, ParsesAndWritesText) {
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view written;
    };
    const Case cases[] = {
        {"192.168.1.10:47821", true, "192.168.1.10:47821"},
        {"0.0.0.0:0", true, "0.0.0.0:0"},
        {"[::]:0", true, "[::]:0"},
        {"[2001:DB8::1]:5000", true, "[2001:db8::1]:5000"},
        {"2001:db8::1:5000", false, ""},
        {"[1.2.3.4]:5", false, ""},
        {"1.2.3.4", false, ""},
        {"1.2.3.4:", false, ""},
        {"1.2.3.4:65536", false, ""},
        {"1.2.3.4:+5", false, ""},
        {"host.local:5", false, ""},
        {"[::1]5", false, ""},
    };
    for (const auto& c : cases) {
        auto parsed = SocketAddress::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed->to_string(), c.written);
        }
    }
}

TEST(SocketAddress, SurvivesSockaddr) {
    for (auto text : {"10.1.2.3:9", "[fe80::1]:65535"}) {
        auto a = *SocketAddress::parse(text);
        sockaddr_storage storage;
        a.to_sockaddr(storage);
        EXPECT_EQ(SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&storage)), a);
    }
}

TEST(HostAddresses, WildcardExpandsToUsableInterfaceAddresses) {
    std::vector<InterfaceAddress> interfaces = {
        {"lo", *IpAddress::parse("127.0.0.1")},        {"eth0", *IpAddress::parse("192.168.1.10")},
        {"eth0", *IpAddress::parse("fe80::1")},        {"eth0", *IpAddress::parse("2001:db8::1")},
        {"br0", *IpAddress::parse("192.168.1.10")},
    };
    EXPECT_EQ(host_addresses_for(IpAddress::any(Family::V4), interfaces),
              std::vector<IpAddress>{*IpAddress::parse("192.168.1.10")});
    EXPECT_EQ(host_addresses_for(IpAddress::any(Family::V6), interfaces),
              std::vector<IpAddress>{*IpAddress::parse("2001:db8::1")});
    EXPECT_EQ(host_addresses_for(*IpAddress::parse("127.0.0.1"), interfaces),
              std::vector<IpAddress>{*IpAddress::parse("127.0.0.1")});
}

}  // namespace
}  // namespace quillmarsh::rtc::net
