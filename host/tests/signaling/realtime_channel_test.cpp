#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "signaling/realtime_channel.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"

namespace quillmarsh::host::signaling {
namespace {

using namespace std::chrono_literals;
using realtime::testing::FakeConnector;

constexpr std::string_view kJoinReply = R"({"event":"phx_reply","topic":"realtime:abc","payload":{"status":"ok"}})";
constexpr std::string_view kSignal = R"({"event":"broadcast","payload":{"event":"signal","payload":{"n":1}}})";

// The signaling task on a virtual clock with a fake websocket, and the agent's ends of its queues.
struct SignalingTask {
    runtime::VirtualClock clock;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 0}};
    std::shared_ptr<FakeConnector> connector = std::make_shared<FakeConnector>();
    std::shared_ptr<std::atomic<bool>> joined = std::make_shared<std::atomic<bool>>(false);
    runtime::Sender<json::Value> outbound;
    runtime::Receiver<json::Value> inbound;
    runtime::JoinHandle<void> task;

    SignalingTask() { clock.set_auto_advance(true); }

    void start(std::string url = "https://rt.test") {
        auto [out_tx, out_rx] = runtime::bounded<json::Value>(64);
        auto [in_tx, in_rx] = runtime::bounded<json::Value>(64);
        outbound = std::move(out_tx);
        inbound = std::move(in_rx);
        task = runtime::spawn(host_signaling_task(SignalingTaskInputs{.realtime = {std::move(url), "anon"},
                                                                      .channel = "abc",
                                                                      .connector = connector,
                                                                      .outbound = std::move(out_rx),
                                                                      .inbound = std::move(in_tx),
                                                                      .joined = joined}));
    }

    // Runs `scenario` with the task started at its beginning.
    void run(std::function<runtime::awaitable<void>(SignalingTask&)> scenario) {
        runtime.block_on([](SignalingTask& self, auto scenario) -> runtime::awaitable<void> {
            self.start();
            co_await scenario(self);
        }(*this, std::move(scenario)));
    }

    std::vector<runtime::Duration> waits() const {
        std::vector<runtime::Duration> out;
        for (std::size_t i = 1; i < connector->attempts.size(); ++i) {
            out.push_back(connector->attempts[i] - connector->attempts[i - 1]);
        }
        return out;
    }

    // The agent lets go of its end; the task ends after the connection it is in.
    runtime::awaitable<void> stop() {
        inbound.close();
        if (!connector->servers.empty()) connector->servers.back().to_client = {};
        auto ended = co_await runtime::timeout(10min, task.join());
        EXPECT_TRUE(ended);
    }
};

TEST(SignalingRealtimeChannel, RetriesFailingAttemptsWithDoublingWaits) {
    log::Capture capture;
    SignalingTask t;
    t.connector->mode = FakeConnector::Mode::Refuse;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        co_await runtime::sleep(100s);
        co_await t.stop();
    });
    const std::vector<runtime::Duration> expected{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
    EXPECT_EQ(t.waits(), expected);
    EXPECT_TRUE(capture.contains("signaling error: websocket connect failed: connection refused; retrying in 1s"));
    EXPECT_TRUE(capture.contains("retrying in 30s"));
}

// The host sets no limit of its own: a connect that does not answer and a join left unanswered are
// waited on as long as the connector and the server allow, heartbeats going out meanwhile.
TEST(SignalingRealtimeChannel, WaitsOnAStalledConnectAndAnUnansweredJoinWithoutLimit) {
    for (const auto mode : {FakeConnector::Mode::Stall, FakeConnector::Mode::Open}) {
        log::Capture capture;
        SignalingTask t;
        t.connector->mode = mode;
        t.run([](SignalingTask& t) -> runtime::awaitable<void> {
            co_await runtime::sleep(50min + 10s);
            t.task.abort();
            (void)co_await t.task.join();
        });
        EXPECT_EQ(t.connector->attempts.size(), 1u);
        EXPECT_FALSE(capture.contains("signaling error"));
        const std::size_t expected = mode == FakeConnector::Mode::Open ? 1 + 120 : 0;  // the join, a heartbeat each 25 s
        const auto written = t.connector->servers.empty() ? std::vector<std::string>{} : t.connector->servers[0].written();
        EXPECT_EQ(written.size(), expected) << (written.empty() ? "" : written.front() + " ... " + written.back());
    }
}

// While a join goes unanswered every envelope is taken and dropped, so the agent is never held back;
// once the join is acknowledged they are broadcast.
TEST(SignalingRealtimeChannel, EnvelopesTakenBeforeTheJoinAreDroppedAndLaterOnesSent) {
    log::Capture capture;
    SignalingTask t;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        co_await runtime::sleep(1s);
        for (int i = 0; i < 100; ++i) {
            auto queued = co_await runtime::timeout(1s, t.outbound.send(*json::parse(R"({"n":0})")));
            CO_ASSERT_TRUE(queued && *queued);
        }
        co_await runtime::sleep(1s);
        auto& server = t.connector->servers.at(0);
        EXPECT_EQ(server.written().size(), 1u);  // the join alone
        server.send_text(std::string(kJoinReply));
        co_await runtime::sleep(1s);
        EXPECT_TRUE(t.joined->load());
        co_await t.outbound.send(*json::parse(R"({"b":1,"a":2})"));
        co_await runtime::sleep(1s);
        EXPECT_EQ(server.written(), std::vector<std::string>{R"({"event":"broadcast","payload":{"event":"signal",)"
                                                             R"("payload":{"a":2,"b":1},"type":"broadcast"},"ref":"2",)"
                                                             R"("topic":"realtime:abc"})"});
        co_await t.stop();
    });
    EXPECT_EQ(capture.count("dropping signal sent before the channel was joined"), 100u);
    EXPECT_EQ(t.connector->attempts.size(), 1u);
}

TEST(SignalingRealtimeChannel, AFullInboundQueueHoldsTheConnectionAndLosesNoSignal) {
    log::Capture capture;
    SignalingTask t;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        co_await runtime::sleep(1s);
        auto& server = t.connector->servers.at(0);
        server.send_text(std::string(kJoinReply));
        for (int i = 0; i < 200; ++i) server.send_text(std::string(kSignal));
        co_await runtime::sleep(25s);
        // 64 wait in the queue, one more waits for room; no heartbeat left meanwhile.
        EXPECT_EQ(t.inbound.size(), 64u);
        EXPECT_EQ(server.written().size(), 1u);  // the join alone
        std::size_t taken = 0;
        while (taken < 200) {
            auto signal = co_await runtime::timeout(std::chrono::seconds(1), t.inbound.recv());
            if (!signal || !*signal) break;
            ++taken;
        }
        EXPECT_EQ(taken, 200u);
        co_await runtime::sleep(30s);
        EXPECT_NE(server.written().back().find(R"("event":"heartbeat")"), std::string::npos);
        co_await t.stop();
    });
    EXPECT_FALSE(capture.contains("dropp"));
}

TEST(SignalingRealtimeChannel, ReconnectsAfterAWaitOfOneSecondWhenTheServerCloses) {
    log::Capture capture;
    SignalingTask t;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        co_await runtime::sleep(1s);
        t.connector->mode = FakeConnector::Mode::Refuse;
        t.connector->servers.at(0).to_client = {};
        co_await runtime::sleep(5s);
        co_await t.stop();
    });
    ASSERT_GE(t.connector->attempts.size(), 3u);
    EXPECT_EQ(t.waits()[1], 2s);
    EXPECT_EQ(capture.count("signaling connection closed; reconnecting"), 1u);
    EXPECT_TRUE(capture.contains("connection refused; retrying in 2s"));
}

// A connection reset (a proxy, a NAT time-out) is a read error: logged, and the channel joined again.
// A connection that had joined starts the back-off over, so every reset waits 1 s; attempts that then
// fail to connect double from there.
TEST(SignalingRealtimeChannel, AReadErrorIsLoggedAndTheChannelIsJoinedAgain) {
    log::Capture capture;
    SignalingTask t;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        for (std::size_t connection = 0; connection < 3; ++connection) {
            co_await runtime::sleep(1s);
            CO_ASSERT_TRUE(t.connector->servers.size() == connection + 1);
            auto& server = t.connector->servers.back();
            server.send_text(std::string(kJoinReply));
            co_await runtime::sleep(1s);
            EXPECT_TRUE(t.joined->load()) << connection;
            if (connection == 2) t.connector->mode = FakeConnector::Mode::Refuse;
            (void)server.to_client.try_send(Result<WebsocketMessage>(fail("connection reset by peer")));
            co_await runtime::sleep(1s);
            EXPECT_FALSE(t.joined->load()) << connection;
        }
        co_await runtime::sleep(10s);
        co_await t.stop();
    });
    EXPECT_EQ(capture.count("signaling channel joined: realtime:abc"), 3u);
    EXPECT_EQ(capture.count("websocket read failed: connection reset by peer; retrying in 1s"), 3u);
    EXPECT_FALSE(capture.contains("connection reset by peer; retrying in 2s"));
    // Each joined connection lasts 2 s and is followed by a 1 s wait; the refused attempts wait 2, 4, 8 s.
    const std::vector<runtime::Duration> expected{3s, 3s, 3s, 2s, 4s, 8s};
    EXPECT_EQ(t.waits(), expected);
    EXPECT_TRUE(capture.contains("connection refused; retrying in 2s"));
}

TEST(SignalingRealtimeChannel, EndsWhenTheAgentHasLetGoOfItsQueue) {
    log::Capture capture;
    SignalingTask t;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        co_await runtime::sleep(1s);
        auto& server = t.connector->servers.at(0);
        server.send_text(std::string(kJoinReply));
        co_await runtime::sleep(1s);
        EXPECT_TRUE(t.joined->load());
        t.inbound.close();
        server.send_text(std::string(kSignal));
        auto ended = co_await runtime::timeout(1s, t.task.join());
        EXPECT_TRUE(ended);
        EXPECT_FALSE(t.joined->load());
    });
    EXPECT_EQ(t.connector->attempts.size(), 1u);
    EXPECT_EQ(capture.count("signaling connection closed; reconnecting"), 1u);
}

TEST(SignalingRealtimeChannel, AsksForTheRealtimeWebsocketOfTheConfiguredService) {
    SignalingTask t;
    t.run([](SignalingTask& t) -> runtime::awaitable<void> {
        co_await runtime::sleep(1s);
        co_await t.stop();
    });
    ASSERT_FALSE(t.connector->urls.empty());
    EXPECT_EQ(t.connector->urls[0].text(), "wss://rt.test:443/realtime/v1/websocket?apikey=anon&vsn=1.0.0");
}

}  // namespace
}  // namespace quillmarsh::host::signaling
