// The quillmarsh-host program paired with and run against the local backend, as a user runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "signaling/signaling_client.hpp"
#include "signaling/viewer.hpp"
#include "support/blocking_channel_client.hpp"
#include "support/host_process.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host::testing {
namespace {

using namespace std::chrono_literals;

class AgentProcessTest : public AccountTest {
protected:
    quillmarsh::testing::TempDir events;

    ProcessOptions options() const {
        ProcessOptions options;
        options.environment = {{std::string(config::kConfigDirVariable), folder.path().string()},
                               {"SSL_CERT_FILE", backend->ca_path().string()},
                               {"SSL_CERT_DIR", std::nullopt},
                               {"XDG_RUNTIME_DIR", events.path().string()},
                               {"QUILLMARSH_INSTANCE_PORT", std::to_string(free_port())},
                               {"QUILLMARSH_TICKET_PUBLIC_KEY",
                                local_backend::ticket_public_key(local_backend::test_ticket_signing_key())},
                               {"QUILLMARSH_DEVICE_KEY_LABEL", std::string(local_backend::kTestDeviceKeyLabel)},
                               {"QUILLMARSH_EXTRA_ROOT_CERTS", backend->ca_path().string()},
                               {"QUILLMARSH_STUN_URLS", "stun:127.0.0.1:9"}};
        return options;
    }

    static std::uint16_t free_port() {
        auto probe = start_local_backend({.realtime = false});
        return probe ? probe->port() : 0;
    }

    // The running host's stop event, found by its name's beginning since its pid is the child's.
    bool set_stop_event() const {
        ::setenv("XDG_RUNTIME_DIR", events.path().c_str(), 1);  // where this process looks for the event
        for (const auto& entry : std::filesystem::directory_iterator(events.path())) {
            const std::string stem = entry.path().stem().string();
            if (stem.starts_with("Quillmarsh-stop-")) return platform::StopEvent::set_named(stem).has_value();
        }
        return false;
    }

    // Pairs this folder's computer with the backend: its device record.
    local_backend::Device paired() {
        const std::string code = backend->state().issue_pairing_code();
        const auto result = run_host({"pair", code, "--json", "--api", backend->origin()}, options());
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        const auto devices = backend->state().devices();
        return devices.empty() ? local_backend::Device{} : devices.front();
    }

    void expect_stops_cleanly(std::future<ProcessResult>& running) const {
        EXPECT_TRUE(set_stop_event());
        ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
        const auto ran = running.get();
        EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    }
};

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return condition();
}

TEST_F(AgentProcessTest, PairedHostSendsHeartbeatsAndEndsOnTheStopEvent) {
    ASSERT_FALSE(paired().id.empty());

    auto running = std::async(std::launch::async, [this] { return run_host({"run"}, options()); });
    EXPECT_TRUE(eventually([&] { return backend->state().devices().front().heartbeats >= 1; }, 6s));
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
    const auto expires_at = signaling::unix_seconds_now() + 60;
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
