#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/testing/eventually.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "signaling/realtime_channel.hpp"
#include "signaling/signaling_client.hpp"
#include "signaling/viewer.hpp"
#include "support/channel_member.hpp"
#if __has_include("quillmarsh/local_backend/test_authority.hpp")
#include "quillmarsh/local_backend/test_authority.hpp"
#define QUILLMARSH_HAS_TEST_AUTHORITY 1
#endif

// Real sockets on loopback and the real clock: the realtime service of the local backend and the host's
// websocket client, as they meet in the demo.
namespace quillmarsh::host::signaling {
namespace {

using namespace std::chrono_literals;

using runtime::testing::co_eventually;
using testing::Member;

// Waits ask every 10 ms of the real clock the runtime runs on.
constexpr std::chrono::milliseconds kPoll = 10ms;

std::unique_ptr<local_backend::RealtimeServer> start_server(local_backend::RealtimeServerOptions options = {}) {
    options.anon_key = "anon";
    auto server = local_backend::RealtimeServer::start(std::move(options));
    EXPECT_TRUE(server) << server.error().chain_text();
    return server ? std::move(*server) : nullptr;
}

TEST(SignalingWebsocket, TwoMembersOfAChannelHearEachOtherAndRejoinAfterTheServerDrops) {
    log::Capture capture{log::Filter(log::Level::Info)};
    auto server = start_server();
    ASSERT_TRUE(server);
    runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 2});
    rt.block_on([&]() -> runtime::awaitable<void> {
        std::shared_ptr<WebsocketConnector> connector = make_websocket_connector({});
        Member a = Member::start(server->url(), connector);
        Member b = Member::start(server->url(), connector);
        CO_ASSERT_TRUE(co_await co_eventually([&] { return a.joined->load() && b.joined->load(); }, kPoll));
        EXPECT_EQ(server->hub().subscribers("realtime:device-channel"), 2u);

        co_await a.outbound.send(*json::parse(R"({"from":"a","n":1})"));
        auto heard = co_await runtime::timeout(5s, b.inbound.recv());
        CO_ASSERT_TRUE(heard && *heard);
        EXPECT_EQ(json::to_text(**heard), R"({"from":"a","n":1})");
        EXPECT_EQ(a.inbound.size(), 0u);  // not sent back to its sender

        server->drop_connections();
        CO_ASSERT_TRUE(co_await co_eventually([&] { return !a.joined->load() && !b.joined->load(); }, kPoll));
        CO_ASSERT_TRUE(co_await co_eventually([&] { return a.joined->load() && b.joined->load(); }, kPoll));
        co_await b.outbound.send(*json::parse(R"({"from":"b"})"));
        heard = co_await runtime::timeout(5s, a.inbound.recv());
        CO_ASSERT_TRUE(heard && *heard);
        EXPECT_EQ(json::to_text(**heard), R"({"from":"b"})");
        EXPECT_EQ(capture.count("signaling channel joined: realtime:device-channel"), 4u);
        EXPECT_EQ(capture.count("signaling connection closed; reconnecting"), 2u);
    }());
}

TEST(SignalingWebsocket, ARefusedJoinIsRetried) {
    log::Capture capture{log::Filter(log::Level::Info)};
    auto server = start_server();
    ASSERT_TRUE(server);
    runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 2});
    rt.block_on([&]() -> runtime::awaitable<void> {
        Member stranger = Member::start(server->url(), make_websocket_connector({}), {.anon_key = "wrong key"});
        CO_ASSERT_TRUE(co_await co_eventually([&] { return capture.contains("retrying in 1s"); }, kPoll));
        EXPECT_TRUE(capture.contains(
            R"(signaling error: channel join rejected: {"reason":"invalid access token"}; retrying in 1s)"));
        EXPECT_FALSE(stranger.joined->load());
    }());
}

TEST(SignalingWebsocket, AViewerReachesTheHostThroughTheRealtimeService) {
    auto server = start_server();
    ASSERT_TRUE(server);
    const testing::Viewer viewer = testing::Viewer::granted("s-1");
    runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 2});
    rt.block_on([&]() -> runtime::awaitable<void> {
        SignalingClient host = start_signaling(
            {server->url(), "anon"}, "device-channel", std::string(testing::kDeviceId), testing::kAgentToken,
            SignalingSettings{.device_key_label = std::string(local_backend::kTestDeviceKeyLabel),
                              .ticket_public_key = local_backend::ticket_public_key(local_backend::test_ticket_signing_key())});
        Member viewer_end = Member::start(server->url(), make_websocket_connector({}));
        CO_ASSERT_TRUE(co_await co_eventually([&] { return host.joined() && viewer_end.joined->load(); }, kPoll));

        co_await viewer_end.outbound.send(viewer.seal("hello", 1));
        auto envelope = co_await runtime::timeout(5s, host.inbound().recv());
        CO_ASSERT_TRUE(envelope && *envelope);
        auto hello = host.gate().open_signal(**envelope, testing::kNow);
        CO_ASSERT_TRUE(hello);
        EXPECT_TRUE(std::holds_alternative<records::signal::Hello>(*hello));

        const SignalMessage answer = testing::host_answer("s-1");
        co_await host.send_signal(answer);
        auto sealed = co_await runtime::timeout(5s, viewer_end.inbound.recv());
        CO_ASSERT_TRUE(sealed && *sealed);
        EXPECT_EQ(viewer.open(**sealed),
                  R"({"seq":1,"message":{"type":"answer","from":"host","sessionId":"s-1","sdp":"v=0"}})");
    }());
}

#ifdef QUILLMARSH_HAS_TEST_AUTHORITY
TEST(SignalingWebsocket, OverTlsTrustsOnlyTheBuiltInRootsAndTheConfiguredAuthority) {
    log::Capture capture{log::Filter(log::Level::Info)};
    auto authority = local_backend::make_test_authority();
    ASSERT_TRUE(authority);
    auto server = start_server({.certificate_pem = authority->server_certificate_pem, .key_pem = authority->server_key_pem});
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->url().starts_with("https://"));
    runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 2});
    rt.block_on([&]() -> runtime::awaitable<void> {
        Member trusting = Member::start(server->url(), make_websocket_connector({.extra_root_certificates = authority->ca_pem}));
        Member doubting = Member::start(server->url(), make_websocket_connector({}));
        CO_ASSERT_TRUE(co_await co_eventually([&] { return trusting.joined->load(); }, kPoll));
        CO_ASSERT_TRUE(co_await co_eventually([&] { return capture.contains("TLS handshake failed"); }, kPoll));
        EXPECT_FALSE(doubting.joined->load());
        // Counted while the trusting member still holds its connection.
        CO_ASSERT_TRUE(co_await co_eventually([&] { return server->hub().subscribers("realtime:device-channel") == 1u; }, kPoll));
    }());
}
#endif

}  // namespace
}  // namespace quillmarsh::host::signaling
