// The quillmarsh-host program paired with and run against the local backend, as a user runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "signaling/signaling_client.hpp"
#include "signaling/viewer.hpp"
#include "support/blocking_channel_client.hpp"
#include "support/agent_process.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(AgentProcessTest, PairedHostSendsHeartbeatsAndEndsOnTheStopEvent) {
    ASSERT_FALSE(paired().id.empty());

    auto running = std::async(std::launch::async, [this] { return run_host({"run"}, options()); });
    EXPECT_TRUE(eventually([&] { return backend->state().devices().front().heartbeats >= 1; }, 30s));
    expect_stops_cleanly(running);
    EXPECT_TRUE(file("runtime-status.json").has_value());
}

// A viewer on the device's channel says a sealed hello with a ticket the backend issued: the host sets
// up a session on its peer connection and waits for the offer. An offer that is no SDP ends that
// session with a sealed bye. A hello whose ticket was made for another computer's token, sent first,
// gets nothing.
TEST_F(AgentProcessTest, RunningHostAnswersASealedHelloThroughTheRealtimeChannel) {
    const local_backend::Device device = paired();
    ASSERT_FALSE(device.id.empty());
    auto* realtime = backend->realtime();
    ASSERT_NE(realtime, nullptr);
    auto running = std::async(std::launch::async, [this] { return run_host({"run"}, options()); });
    EXPECT_TRUE(eventually([&] { return realtime->hub().subscribers("realtime:" + device.signaling_channel) == 1u; }, 15s));

    auto viewer_end = BlockingChannelClient::join(realtime->url(), backend->state().realtime()->anon_key,
                                                  device.signaling_channel, backend->ca_pem());
    ASSERT_TRUE(viewer_end) << viewer_end.error().chain_text();
    const auto expires_at = unix_time_seconds() + 60;
    const auto stranger = signaling::testing::Viewer::granted(
        "stranger-session", {.device_id = device.id, .agent_token = "another-computers-token", .expires_at = expires_at});
    const auto viewer = signaling::testing::Viewer::granted(
        "viewer-session-1", {.device_id = device.id, .agent_token = device.agent_token, .expires_at = expires_at});
    ASSERT_TRUE((*viewer_end)->send(stranger.seal("hello", 1)));
    ASSERT_TRUE((*viewer_end)->send(viewer.seal("hello", 1)));
    ASSERT_TRUE((*viewer_end)->send(viewer.seal_text(
        R"({"seq":2,"message":{"type":"offer","from":"viewer","sessionId":"viewer-session-1","sdp":"no sdp"}})",
        viewer.grant.ticket)));

    const auto reply = (*viewer_end)->next_signal(10s);
    ASSERT_TRUE(reply.has_value());
    const auto payload = json::parse(viewer.open(*reply));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(json::to_sorted_text(*payload->find("message")),
              R"({"from":"host","sessionId":"viewer-session-1","type":"bye"})");
    expect_stops_cleanly(running);
}

}  // namespace
}  // namespace quillmarsh::host::testing
