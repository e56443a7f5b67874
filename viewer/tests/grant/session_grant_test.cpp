#include <gtest/gtest.h>

#include <string>

#include "grant/session_grant.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::grant {
namespace {

json::Value parsed(std::string_view text) { return json::parse(text, json::kViewerLoose).value(); }

constexpr std::string_view kFullAnswer = R"({"device":{"id":"d1","name":"Den","platform":"linux"},"channel":"c1",
  "ticket":"t","key":"k","realtime":{"url":"https://rt.example","anonKey":"a"},
  "iceServers":[{"urls":"turns:relay:443","username":"u","credential":"p"}]})";

TEST(SessionGrant, ReadsTheServicesAnswer) {
    const auto grant = read_session_grant(parsed(kFullAnswer), "sid").value();
    const SessionGrant expected{.device_id = "d1", .name = "Den", .session_id = "sid", .channel = "c1",
                                .ticket = "t", .key = "k", .realtime_url = "https://rt.example", .anon_key = "a",
                                .ice_servers = {{{"turns:relay:443"}, "u", "p"}}, .platform = HostPlatform::Linux};
    EXPECT_EQ(grant, expected);
}

TEST(SessionGrant, DefaultsAndRefusals) {
    const auto minimal = read_session_grant(
        parsed(R"({"device":{"id":"d1","platform":"Windows"},"ticket":"t","key":"k","realtime":{"url":"u","anonKey":"a"}})"),
        "s").value();
    EXPECT_EQ(minimal.channel, "device:d1");
    EXPECT_EQ(minimal.name, "Computer");
    EXPECT_EQ(minimal.platform, std::nullopt);
    EXPECT_TRUE(minimal.ice_servers.empty());

    const char* refused[] = {
        R"({"device":{"id":""},"ticket":"t","key":"k","realtime":{"url":"u","anonKey":"a"}})",
        R"({"device":{"id":"d"},"ticket":"","key":"k","realtime":{"url":"u","anonKey":"a"}})",
        R"({"device":{"id":"d"},"ticket":"t","key":"","realtime":{"url":"u","anonKey":"a"}})",
        R"({"device":{"id":"d"},"ticket":"t","key":"k","realtime":{"url":"","anonKey":"a"}})",
        R"({"device":{"id":"d"},"ticket":"t","key":"k","realtime":{"url":"u","anonKey":""}})",
        R"({"device":{"id":"d"},"ticket":"t","key":"k","realtime":"u"})",
        R"({"device":"d","ticket":"t","key":"k","realtime":{"url":"u","anonKey":"a"}})",
        "null",
        "[]",
    };
    for (const char* answer : refused) EXPECT_FALSE(read_session_grant(parsed(answer), "s")) << answer;
}

TEST(SessionGrant, IceListKeepsOnlyUsableRelays) {
    const std::string long_url = "turn:" + std::string(252, 'x');  // 257 bytes
    const std::string long_name(513, 'u');
    struct Case {
        std::string text;
        std::size_t servers;
        std::size_t first_urls;
    } cases[] = {
        {R"([{"urls":"stun:s","username":"u","credential":"p"}])", 0, 0},
        {R"([{"urls":"turns:r","username":"u","credential":"p"}])", 1, 1},
        {R"([{"urls":["TURN:r","turn:r"],"username":"u","credential":"p"}])", 1, 1},
        {R"([{"urls":[")" + long_url + R"(","turn:ok"],"username":"u","credential":"p"}])", 1, 1},
        {R"([{"urls":["turn:1","turn:2","turn:3","turn:4","turn:5","turn:6","turn:7","turn:8","turn:9"],"username":"u","credential":"p"}])", 1, 8},
        {R"([{"urls":"turn:r","username":"","credential":"p"}])", 0, 0},
        {R"([{"urls":"turn:r","username":")" + long_name + R"(","credential":"p"}])", 0, 0},
        {R"([{"urls":"turn:r","username":"u","credential":5}])", 0, 0},
        {R"([{"urls":"turn:r","username":"u","credential":"p"},{"urls":"turn:r","username":"u","credential":"p"},
            {"urls":"turn:r","username":"u","credential":"p"},{"urls":"turn:r","username":"u","credential":"p"},
            {"urls":"turn:5","username":"u","credential":"p"}])", 4, 1},
        {R"({"urls":"turn:r"})", 0, 0},
        {"[] x", 0, 0},
        {"[]  \n", 0, 0},
        {"not json", 0, 0},
    };
    for (const auto& c : cases) {
        const auto servers = read_ice_server_list(c.text);
        ASSERT_EQ(servers.size(), c.servers) << c.text;
        if (c.servers > 0) EXPECT_EQ(servers[0].urls.size(), c.first_urls) << c.text;
    }
}

TEST(SessionGrant, IceListWritesCompactlyAndReadsBack) {
    const std::vector<IceServer> servers{{{"turn:a", "turns:b"}, "u", "p\"q"}};
    const std::string text = write_ice_server_list(servers);
    EXPECT_EQ(text, R"([{"urls":["turn:a","turns:b"],"username":"u","credential":"p\"q"}])");
    EXPECT_EQ(read_ice_server_list(text), servers);
}

TEST(SessionGrant, PlatformWordsAreExact) {
    EXPECT_EQ(parse_host_platform("windows"), HostPlatform::Windows);
    EXPECT_EQ(parse_host_platform("macos"), HostPlatform::Macos);
    EXPECT_EQ(parse_host_platform("linux"), HostPlatform::Linux);
    EXPECT_EQ(parse_host_platform("Windows"), std::nullopt);
    EXPECT_EQ(parse_host_platform(""), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh::viewer::grant
