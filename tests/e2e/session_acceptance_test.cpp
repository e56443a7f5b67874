// quillmarsh-host paired with the local backend and run as a user runs it, with a synthetic display,
// meets a viewer on our peer connection: the whole session from hello to bye, then the stop event.
// Everything lives in a private network namespace, since our stack (like Chromium) gathers no
// loopback candidates on wildcard sockets.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

using test_support::TestViewer;
using test_support::ViewerGrant;
namespace signal = records::signal;

// The host's stream-config for a viewer that draws its cursor, with a synthetic display and no
// controller bus, at the configuration's bitrate limit.
constexpr std::string_view kStreamConfig =
    R"({"type":"stream-config","maxBitrateKbps":100000,"adaptiveBitrate":true,"localCursor":true,)"
    R"("inputTelemetry":true,"motionTransport":1,"adaptiveResolution":true,"displayResize":false,)"
    R"("videoTransport":1,"allDisplays":false,"controllers":false,"hostMute":true})";

// The next control message other than the cursor, pointer and lock reports, which the host's
// reporters send whenever they like once the channel is open.
std::optional<std::string> next_control(TestViewer& viewer) {
    for (;;) {
        auto message = viewer.next_message("control", quillmarsh::testing::kEventDeadline);
        if (!message) return std::nullopt;
        auto parsed = json::parse(*message);
        const json::Value* type = parsed && parsed->as_object() ? parsed->find("type") : nullptr;
        const std::string* kind = type ? type->as_string() : nullptr;
        if (!kind || (*kind != "cursor" && *kind != "pointer" && *kind != "host-locked")) return message;
    }
}

bool is_host_candidate_on(const std::string& line, std::uint16_t port) {
    return line.find(fmt::format(" {} typ host", port)) != std::string::npos;
}

using SessionAcceptance = test_support::LiveHostTest;

TEST_F(SessionAcceptance, AViewerConnectsGetsTheControlGreetingAndLeavesWithBye) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());

    auto grant = ViewerGrant::issue(*backend, *device, "acceptance-session-1");
    ASSERT_TRUE(grant) << grant.error().chain_text();
    auto joined = TestViewer::join(std::move(*grant));
    ASSERT_TRUE(joined) << joined.error().chain_text();
    TestViewer& viewer = **joined;
    auto offered = viewer.offer();
    ASSERT_TRUE(offered) << offered.error().chain_text();

    bool answered = false;
    while (!answered) {
        auto reply = viewer.next_signal(quillmarsh::testing::kEventDeadline);
        ASSERT_TRUE(reply.has_value()) << "no answer from the host";
        ASSERT_FALSE(std::holds_alternative<signal::Bye>(*reply) || std::holds_alternative<signal::Busy>(*reply))
            << records::serialize_signal_message(*reply);
        answered = std::holds_alternative<signal::Answer>(*reply);
    }
    EXPECT_TRUE(test_support::eventually(
        [&] {
            for (const auto& line : viewer.host_candidates()) {
                if (is_host_candidate_on(line, 47821)) return true;
            }
            return false;
        }))
        << "no host candidate on the host's port";
    EXPECT_TRUE(test_support::eventually([&] { return stun->requests_answered() >= 1; }))
        << "the host asked no STUN server";

    ASSERT_TRUE(viewer.wait_channels_open(quillmarsh::testing::kEventDeadline)) << fmt::format("{}", fmt::join(viewer.errors(), "; "));
    auto config = next_control(viewer);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(*config, kStreamConfig);
    auto monitors = next_control(viewer);
    ASSERT_TRUE(monitors.has_value());
    EXPECT_TRUE(monitors->starts_with(R"({"type":"monitors",)")) << *monitors;
    EXPECT_NE(monitors->find(R"("Synthetic display")"), std::string::npos) << *monitors;

    // A second viewer knocks while the first is connected.
    auto second_grant = ViewerGrant::issue(*backend, *device, "acceptance-session-2");
    ASSERT_TRUE(second_grant);
    auto second = TestViewer::join(std::move(*second_grant));
    ASSERT_TRUE(second) << second.error().chain_text();
    auto knocked = (*second)->send((*second)->hello());
    ASSERT_TRUE(knocked) << knocked.error().chain_text();
    auto refused = (*second)->next_signal(quillmarsh::testing::kEventDeadline);
    ASSERT_TRUE(refused.has_value()) << "no answer to the second hello";
    const records::SignalMessage busy = signal::Busy{
        .from = "host", .session_id = "acceptance-session-2", .reason = "Another viewer is connected to this computer."};
    EXPECT_TRUE(*refused == busy) << records::serialize_signal_message(*refused);

    EXPECT_TRUE(test_support::eventually([&] {
        return host_log().find("connection path: direct \xC2\xB7 ") != std::string::npos;
    })) << host_log();

    ASSERT_TRUE(viewer.send(viewer.bye()));
    EXPECT_TRUE(test_support::eventually([&] { return host_log().find("viewer left") != std::string::npos; }));
    EXPECT_TRUE(test_support::eventually(
        [&] { return viewer.connection_state() != rtc::peer_connection::PeerConnectionState::Connected; }))
        << "the host kept the peer connection";

    stop_host();
}

}  // namespace
}  // namespace quillmarsh
