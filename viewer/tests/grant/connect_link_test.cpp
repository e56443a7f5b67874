#include <gtest/gtest.h>

#include <string>

#include "grant/connect_link.hpp"

namespace quillmarsh::viewer::grant {
namespace {

SessionGrant sample() {
    return SessionGrant{.device_id = "dev-1", .name = "Den PC", .session_id = "0b8e6a4c-1f2d-4c3b-9a8e-7d6c5b4a3f21",
                        .channel = "device:dev-1", .ticket = "tk+/=", .key = "a&b=c", .realtime_url = "https://rt.example",
                        .anon_key = "anon"};
}

TEST(ConnectLink, WritesTheEightKeysInOrder) {
    EXPECT_EQ(write_connect_link(sample()),
              "quillmarsh://connect?device=dev-1&name=Den+PC&channel=device%3Adev-1"
              "&session=0b8e6a4c-1f2d-4c3b-9a8e-7d6c5b4a3f21&ticket=tk%2B%2F%3D&key=a%26b%3Dc"
              "&rt=https%3A%2F%2Frt.example&anon=anon");
}

TEST(ConnectLink, EveryGrantSurvivesWritingAndReading) {
    SessionGrant full = sample();
    full.platform = HostPlatform::Macos;
    full.ice_servers = {{{"turn:a:3478", "turns:b:443"}, "user é", "cred&="}};
    SessionGrant unicode = sample();
    unicode.name = "Wohnzimmer – Büro";
    for (const SessionGrant& grant : {sample(), full, unicode}) {
        EXPECT_EQ(parse_connect_link(write_connect_link(grant)).value(), grant);
    }
}

TEST(ConnectLink, ReadingRules) {
    const std::string rest = "&ticket=t&key=k&rt=https%3A%2F%2Frt&anon=a";
    struct Case {
        std::string link;
        std::string error;  // empty: read
        std::string name = "", channel = "", device = "";
    } cases[] = {
        {"not a link", "invalid link: relative URL without a base"},
        {"https://connect?device=d", "not a Quillmarsh connect link"},
        {"quillmarsh://CONNECT?device=d&session=s" + rest, "not a Quillmarsh connect link"},
        {"quillmarsh://signed-in?device=d&session=s" + rest, "not a Quillmarsh connect link"},
        {"quillmarsh://connect?name=n&session=s" + rest, "link is missing `device`"},
        {"quillmarsh://connect?device=d&key=k", "link is missing `session`"},
        {"quillmarsh://connect?device=d&session=s&key=k&rt=r&anon=a", "link is missing `ticket`"},
        {"QUILLMARSH://connect/some/path?device=d&session=s" + rest + "#frag", "", "Host", "device:d", "d"},
        {"quillmarsh://connect?device=d1&device=d2&&name&session=s" + rest, "", "", "device:d1", "d1"},
        {"quillmarsh://connect?device=d&channel=&name=x+y&session=" + rest, "", "x y", "", "d"},
    };
    for (const auto& c : cases) {
        auto grant = parse_connect_link(c.link);
        if (!c.error.empty()) {
            ASSERT_FALSE(grant) << c.link;
            EXPECT_EQ(grant.error().chain_text(), c.error) << c.link;
            continue;
        }
        ASSERT_TRUE(grant) << c.link << ": " << grant.error().chain_text();
        EXPECT_EQ(grant->name, c.name) << c.link;
        EXPECT_EQ(grant->channel, c.channel) << c.link;
        EXPECT_EQ(grant->device_id, c.device) << c.link;
    }
}

TEST(ConnectLink, OptionalMembersReadLoosely) {
    const std::string base = "quillmarsh://connect?device=d&session=s&ticket=t&key=k&rt=r&anon=a";
    auto odd = parse_connect_link(base + "&platform=beos&ice=%5Bnope").value();
    EXPECT_EQ(odd.platform, std::nullopt);
    EXPECT_TRUE(odd.ice_servers.empty());
    auto bad_utf8 = parse_connect_link(base + "&name=%FF").value();
    EXPECT_EQ(bad_utf8.name, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillmarsh::viewer::grant
