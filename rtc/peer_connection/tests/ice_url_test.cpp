#include <gtest/gtest.h>

#include "quillmarsh/rtc/peer_connection/ice_url.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

TEST(IceUrl, ParsesSchemesPortsAndTransports) {
    struct Case {
        std::string text;
        IceUrl url;
    };
    const Case cases[] = {
        {"stun:stun.example.org", {IceScheme::Stun, "stun.example.org", 3478, IceUrlTransport::Udp}},
        {"stun:stun.example.org:19302", {IceScheme::Stun, "stun.example.org", 19302, IceUrlTransport::Udp}},
        {"turn:127.0.0.1:40000?transport=udp", {IceScheme::Turn, "127.0.0.1", 40000, IceUrlTransport::Udp}},
        {"turn:turn.example.org?transport=tcp", {IceScheme::Turn, "turn.example.org", 3478, IceUrlTransport::Tcp}},
        {"turns:turn.example.org:443?transport=tcp", {IceScheme::Turns, "turn.example.org", 443, IceUrlTransport::Tcp}},
        {"turns:[2001:db8::5]", {IceScheme::Turns, "2001:db8::5", 5349, IceUrlTransport::Tcp}},
    };
    for (const auto& c : cases) {
        auto url = parse_ice_url(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error().chain_text();
        EXPECT_EQ(*url, c.url) << c.text;
    }
}

TEST(IceUrl, RejectsMalformedUrls) {
    const char* cases[] = {"stun.example.org", "http://x", "stun:", "stun:host:0", "stun:host:99999", "stun:host:x",
                           "stun:host?transport=udp", "turn:host?transport=sctp", "turn://host", "turn:[::1"};
    for (const char* c : cases) EXPECT_FALSE(parse_ice_url(c)) << c;
}

TEST(IceUrl, TurnServersNeedCredentials) {
    EXPECT_TRUE(validate_ice_server({{"stun:a:19302", "stun:b:3478"}, "", ""}));
    EXPECT_TRUE(validate_ice_server({{"turn:127.0.0.1:5000?transport=udp"}, "u", "p"}));
    auto refused = validate_ice_server({{"turn:127.0.0.1:5000?transport=udp"}, "u", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(),
              "the TURN server \"turn:127.0.0.1:5000?transport=udp\" needs a username and a credential");
    EXPECT_FALSE(validate_ice_server({{}, "", ""}));
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
