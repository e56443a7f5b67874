#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/sdp/session_description.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace sdp = rtc::sdp;

SessionOptions story_options;

runtime::awaitable<void> set_up_and_close(SessionEnv& env) {
    co_await start_session(env, story_options);
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
}

void run(SessionEnv& env, SessionOptions options) {
    story_options = std::move(options);
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(set_up_and_close(env));
}

TEST(PeerSetup, TheOfferAndItsCodecs) {
    for (const bool hevc : {false, true}) {
        SessionEnv env;
        run(env, test_options(hevc));
        auto offer = sdp::parse(env.offer_sdp());
        ASSERT_TRUE(offer) << offer.error().chain_text();
        ASSERT_EQ(offer->media.size(), 3u);
        const auto& video = offer->media[0];
        EXPECT_EQ(video.direction, sdp::Direction::RecvOnly);
        EXPECT_EQ(video.formats, hevc ? (std::vector<std::string>{"102", "98", "53"}) : (std::vector<std::string>{"102", "53"}));
        EXPECT_EQ(offer->media[1].formats, std::vector<std::string>{"111"});
        EXPECT_EQ(offer->media[1].direction, sdp::Direction::RecvOnly);
        EXPECT_EQ(offer->media[2].formats, std::vector<std::string>{"webrtc-datachannel"});
        const std::vector<sdp::RtcpFeedback> feedback{{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}};
        EXPECT_EQ(video.codec(102)->feedback, feedback);
        EXPECT_EQ(video.codec(102)->fmtp, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
        EXPECT_TRUE(video.codec(53)->feedback.empty());
        EXPECT_EQ(offer->media[1].codec(111)->fmtp, "minptime=10;useinbandfec=1;stereo=1");
        if (hevc) {
            EXPECT_EQ(video.codec(98)->fmtp, "level-id=180;profile-id=1;tier-flag=0;tx-mode=SRST");
        }
        std::vector<std::string> uris;
        for (const auto& e : video.extmaps) uris.push_back(e.uri);
        EXPECT_EQ(uris, (std::vector<std::string>{"urn:ietf:params:rtp-hdrext:sdes:mid", "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id",
                                                  "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id",
                                                  "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"}));
    }
}

TEST(PeerSetup, HelloChannelsAndTheRelayLine) {
    log::Capture capture;
    SessionEnv env;
    SessionOptions options = test_options(true);
    options.display = records::ViewerDisplay{.width = 2560, .height = 1440, .scale = 1.5, .refresh = 60};
    options.standard_height = 1080;
    options.native_height = 1440;
    run(env, options);
    ASSERT_GE(env.sent->size(), 2u);
    EXPECT_EQ(records::serialize_signal_message((*env.sent)[0].message),
              R"j({"type":"hello","from":"viewer","sessionId":"s1","caps":{"maxFps":60,"maxHeight":1440,)j"
              R"j("codecs":["video/H265","video/H264"],"userAgent":"QuillmarshClient/0.1.87 (windows)","localCursor":true,)j"
              R"j("display":{"width":2560,"height":1440,"scale":1.5,"refresh":60}}})j");
    EXPECT_TRUE(std::holds_alternative<records::signal::Offer>((*env.sent)[1].message));
    EXPECT_TRUE(capture.contains("hello and offer sent (display 2560x1440@1.5)"));
    EXPECT_FALSE(capture.contains("relay available"));
    EXPECT_EQ(display_label(std::nullopt, "not matched"), "not matched");
    EXPECT_EQ(display_label(records::ViewerDisplay{.width = 1920, .height = 1080, .scale = 2.0}, "x"), "1920x1080@2");

    auto parts = media_parts(options, {}, nullptr);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->settings.srtp_replay_window, 4096u);
    EXPECT_EQ(parts->settings.mdns_query_timeout, 5s);
    // Without a bind address: this machine's usable interfaces, or every interface; never loopback.
    ASSERT_FALSE(parts->settings.bind_addresses.empty());
    for (const auto& address : parts->settings.bind_addresses) {
        EXPECT_TRUE(address.ends_with(":0")) << address;
        EXPECT_FALSE(address.starts_with("127.") || address == "[::1]:0") << address;
    }
    EXPECT_TRUE(parts->configuration.ice_servers.empty());
    options.stun_urls = {"stun:a.example:19302", "stun:b.example:3478"};
    options.bind = "198.18.0.1:0";
    parts = media_parts(options, {IceServer{.urls = {"turn:t.example:3478"}, .username = "u", .credential = "p"}}, nullptr);
    ASSERT_EQ(parts->configuration.ice_servers.size(), 2u);
    EXPECT_EQ(parts->configuration.ice_servers[0].urls.size(), 2u);
    EXPECT_EQ(parts->settings.bind_addresses, std::vector<std::string>{"198.18.0.1:0"});
}

runtime::awaitable<void> tunnels_then_set_up(SessionEnv& env, std::vector<bool> tunnels_tls) {
    auto executor = co_await boost::asio::this_coro::executor;
    const turn_tunnel::TunnelServices offline{.filter = [](const rtc::net::SocketAddress&) { return true; },
                                              .resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<rtc::net::SocketAddress>> {
                                                  return fail(Error("offline"));
                                              }};
    for (bool tls : tunnels_tls) {
        const RelayTarget target{.host = "r.example", .port = 443, .tls = tls, .username = "u", .credential = "p"};
        auto tunnel = turn_tunnel::start_relay_tunnel(target, executor, offline);
        EXPECT_TRUE(tunnel);
        if (!tunnel) co_return;
        env.tunnels.push_back(std::move(*tunnel));
    }
    env.tunnels = add_tunnel_servers(std::move(env.tunnels), env.ice_servers);
    co_await set_up_and_close(env);
}

TEST(PeerSetup, TheRelayLine) {
    const IceServer direct{.urls = {"turn:t.example:3478"}, .username = "u", .credential = "p"};
    struct Case {
        std::vector<bool> tunnels_tls;
        std::size_t direct;
        std::string line;
    } cases[] = {
        {{}, 1, "relay available (1 TURN server over UDP), used only without a direct path"},
        {{false, true}, 0, "relay available (2 TURN servers over TCP, TLS), used only without a direct path"},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        SessionEnv env;
        for (std::size_t i = 0; i < c.direct; ++i) env.ice_servers.push_back(direct);
        story_options = test_options();
        runtime::VirtualClock clock;
        clock.set_auto_advance(true);
        runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
        rt.block_on(tunnels_then_set_up(env, c.tunnels_tls));
        EXPECT_TRUE(capture.contains(c.line)) << c.line;
    }
}

TEST(PeerSetup, FirstStreamValues) {
    struct Case {
        std::uint32_t standard_height, fps, request_fps;
        std::optional<std::uint32_t> bandwidth;
        std::uint32_t ceiling, target;
    } cases[] = {
        {1080, 60, 60, std::nullopt, 20000, 13333},
        {2160, 120, 120, std::nullopt, 100000, 25000},
        {1080, 60, 60, 0, 500, 500},
        {1080, 60, 0, std::nullopt, 12000, 10000},
    };
    for (const auto& c : cases) {
        SessionOptions o = test_options();
        o.standard_height = c.standard_height;
        o.fps_limit = c.fps;
        o.request.fps = c.request_fps;
        o.request.bitrate_kbps = c.bandwidth;
        const auto values = first_stream_values(o);
        EXPECT_EQ(values.ceiling_kbps, c.ceiling);
        EXPECT_EQ(values.target_kbps, c.target);
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::session
