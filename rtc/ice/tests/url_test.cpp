#include "quillmarsh/rtc/ice/url.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::rtc::ice {
namespace {

TEST(IceUrl, ParsesServerUrls) {
    struct Case {
        std::string_view text;
        bool ok;
        UrlScheme scheme = UrlScheme::Stun;
        std::string_view host = "";
        std::uint16_t port = 0;
        UrlTransport transport = UrlTransport::Udp;
    };
    const Case cases[] = {
        {"stun:stun.example.org", true, UrlScheme::Stun, "stun.example.org", 3478},
        {"stun:stun.example.org:19302", true, UrlScheme::Stun, "stun.example.org", 19302},
        {"turn:turn.example.org?transport=udp", true, UrlScheme::Turn, "turn.example.org", 3478},
        {"turn:turn.example.org:80?transport=tcp", true, UrlScheme::Turn, "turn.example.org", 80, UrlTransport::Tcp},
        {"turns:turn.example.org", true, UrlScheme::Turns, "turn.example.org", 5349, UrlTransport::Tcp},
        {"turns:turn.example.org:443?transport=tcp", true, UrlScheme::Turns, "turn.example.org", 443, UrlTransport::Tcp},
        {"turn:127.0.0.1:3478", true, UrlScheme::Turn, "127.0.0.1", 3478},
        {"turn:[::1]:3478", true, UrlScheme::Turn, "::1", 3478},
        {"stun:[2001:db8::1]", true, UrlScheme::Stun, "2001:db8::1", 3478},
        {"stun:2001:db8::1", false},
        {"stun:", false},
        {"stun:host:0", false},
        {"stun:host:99999", false},
        {"stun:host:", false},
        {"stun:host?transport=udp", false},
        {"turn:host?transport=sctp", false},
        {"http://host", false},
        {"turn://host", false},
        {"stun:a b", false},
    };
    for (const auto& c : cases) {
        auto url = IceUrl::parse(c.text);
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->transport, c.transport) << c.text;
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::ice

#include "quillmarsh/rtc/ice/servers.hpp"

namespace quillmarsh::rtc::ice {
namespace {

TEST(IceServers, ResolvesUdpServersAndLeavesOutTheRest) {
    auto fake = [](const std::string& host) -> Result<std::vector<net::IpAddress>> {
        if (host == "turn.test") return std::vector{*net::IpAddress::parse("127.0.0.5")};
        if (host == "missing.test") return fail("no such host");
        return std::vector{*net::IpAddress::parse(host)};
    };
    std::vector<IceServer> servers = {
        {{"stun:127.0.0.1:19302", "stun:missing.test"}, "", ""},
        {{"turn:turn.test?transport=udp", "turn:turn.test:80?transport=tcp", "turns:turn.test:443"}, "u", "p"},
    };
    auto plan = plan_ice_servers(servers);
    ASSERT_TRUE(plan) << plan.error().chain_text();
    // Servers given by address need no look-up; each name is looked up on its own.
    EXPECT_EQ(plan->known.stun, (std::vector{*net::SocketAddress::parse("127.0.0.1:19302")}));
    EXPECT_TRUE(plan->known.turn.empty());
    ASSERT_EQ(plan->names.size(), 2u);
    EXPECT_EQ(plan->names[0].url, "stun:missing.test");
    EXPECT_EQ(plan->names[1].url, "turn:turn.test?transport=udp");

    const auto missing = resolve_server_name(plan->names[0], fake);
    EXPECT_TRUE(missing.stun.empty());
    EXPECT_TRUE(missing.turn.empty());
    const auto resolved = resolve_server_name(plan->names[1], fake);
    EXPECT_TRUE(resolved.stun.empty());
    ASSERT_EQ(resolved.turn.size(), 1u);
    EXPECT_EQ(resolved.turn[0].address, *net::SocketAddress::parse("127.0.0.5:3478"));
    EXPECT_EQ(resolved.turn[0].username, "u");
    EXPECT_EQ(resolved.turn[0].url, "turn:turn.test?transport=udp");

    EXPECT_FALSE(plan_ice_servers({{{"turn:turn.test"}, "u", ""}}));
    EXPECT_FALSE(plan_ice_servers({{{"stun:"}, "", ""}}));
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
