#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "signaling/signaling_client.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "signaling/viewer.hpp"

namespace quillmarsh::host::signaling {
namespace {

using namespace std::chrono_literals;
using testing::Viewer;

SignalingSettings test_settings() {
    return SignalingSettings{
        .device_key_label = std::string(local_backend::kTestDeviceKeyLabel),
        .ticket_public_key = local_backend::ticket_public_key(local_backend::test_ticket_signing_key())};
}

// Messages live in named values: g++ 12 mishandles braced temporaries that live across an await.
using testing::host_answer;
using testing::host_busy;
using testing::host_bye;
using testing::host_ice;

SignalGate test_gate() {
    const auto settings = test_settings();
    return SignalGate(derive_device_key(testing::kAgentToken, settings.device_key_label),
                      GateSettings{.device_id = std::string(testing::kDeviceId), .ticket_public_key = settings.ticket_public_key});
}

// What the agent does with an arriving envelope: takes it off the inbound queue and has the gate open it.
// None once the signaling task has ended.
runtime::awaitable<std::optional<Result<SignalMessage>>> open_next(SignalingClient& client) {
    auto envelope = co_await client.inbound().recv();
    if (!envelope) co_return std::nullopt;
    co_return client.gate().open_signal(*envelope, testing::kNow);
}

// The real client on a fake service.
SignalingClient start_on(std::shared_ptr<realtime::testing::FakeConnector> connector) {
    auto settings = test_settings();
    settings.connector = std::move(connector);
    return start_signaling({"https://rt.test", "anon"}, "abc", std::string(testing::kDeviceId), testing::kAgentToken,
                           std::move(settings));
}

// The service acknowledges the join, then passes on the viewer's envelope.
void join_and_broadcast(const realtime::testing::FakeServerEnd& server, const json::Value& envelope) {
    server.send_text(R"({"event":"phx_reply","topic":"realtime:abc","payload":{"status":"ok","response":{}}})");
    server.send_text(fmt::format(R"({{"event":"broadcast","topic":"realtime:abc","payload":{{"event":"signal","payload":{}}}}})",
                                 json::to_text(envelope)));
}

// A client whose signaling task is the test: it holds the task's ends of both queues.
struct Client {
    runtime::VirtualClock clock;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 0}};
    runtime::Receiver<json::Value> outbound;
    runtime::Sender<json::Value> inbound;
    std::optional<SignalingClient> client;

    Client() {
        clock.set_auto_advance(true);
        auto [out_tx, out_rx] = runtime::bounded<json::Value>(kSignalQueueCapacity);
        auto [in_tx, in_rx] = runtime::bounded<json::Value>(kSignalQueueCapacity);
        outbound = std::move(out_rx);
        inbound = std::move(in_tx);
        client.emplace(test_gate(), std::move(out_tx), std::move(in_rx), std::make_shared<std::atomic<bool>>(false));
    }

    void run(std::function<runtime::awaitable<void>(Client&)> scenario) { runtime.block_on(scenario(*this)); }

    // The viewer's envelope reaches the agent, which opens it.
    runtime::awaitable<std::optional<Result<SignalMessage>>> receive(json::Value envelope) {
        (void)inbound.try_send(std::move(envelope));
        co_return co_await open_next(*client);
    }
};

// Envelopes come out in the order they arrived, each to be opened or refused on its own, until the task ends.
TEST(SignalingClient, HandsOnWhatArrivesInOrderUntilTheTaskEnds) {
    Client c;
    const Viewer viewer = Viewer::granted("s-1");
    c.run([&](Client& c) -> runtime::awaitable<void> {
        (void)c.inbound.try_send(viewer.seal("hello", 1));
        (void)c.inbound.try_send(viewer.seal("ice", 1));  // a replay
        (void)c.inbound.try_send(json::Value("junk"));
        (void)c.inbound.try_send(viewer.seal("ice", 2));
        std::vector<std::string> opened;
        for (int i = 0; i < 4; ++i) {
            auto next = co_await open_next(*c.client);
            CO_ASSERT_TRUE(next.has_value());
            opened.push_back(*next ? std::string(json::Enum<SignalMessage>::tags[(*next)->index()])
                                   : next->error().message());
        }
        EXPECT_EQ(opened[0], "hello");
        EXPECT_EQ(opened[1], "signal replay");
        EXPECT_EQ(opened[2], R"(invalid type: string "junk", expected struct Envelope)");
        EXPECT_EQ(opened[3], "ice");
        c.inbound = {};
        EXPECT_FALSE(co_await open_next(*c.client));
    });
}

TEST(SignalingClient, NumbersWhatItSendsPerSessionAndDropsWhatCannotBeSealed) {
    log::Capture capture;
    Client c;
    const Viewer viewer = Viewer::granted("s-1");
    c.run([&](Client& c) -> runtime::awaitable<void> {
        co_await c.receive(viewer.seal("hello", 4));
        const SignalMessage ice = host_ice("s-1");
        const SignalMessage from_viewer = host_ice("s-1", "viewer");
        const SignalMessage unknown = host_ice("unknown");
        co_await c.client->send_signal(ice);
        co_await c.client->send_signal(from_viewer);
        co_await c.client->send_signal(unknown);
        co_await c.client->send_signal(ice);
        EXPECT_EQ(c.outbound.size(), 2u);
        EXPECT_TRUE(viewer.open(*c.outbound.try_recv()).starts_with(R"({"seq":1,)"));
        EXPECT_TRUE(viewer.open(*c.outbound.try_recv()).starts_with(R"({"seq":2,)"));
    });
    EXPECT_TRUE(capture.records().empty());
}

TEST(SignalingClient, ForgetsASessionOnceItsByeOrBusyIsSent) {
    for (const bool bye : {true, false}) {
        Client c;
        const Viewer viewer = Viewer::granted("s-1");
        c.run([&](Client& c) -> runtime::awaitable<void> {
            co_await c.receive(viewer.seal("hello", 1));
            EXPECT_TRUE(c.client->gate().is_admitted("s-1"));
            const SignalMessage last = bye ? host_bye("s-1") : host_busy("s-1");
            co_await c.client->send_signal(last);
            EXPECT_FALSE(c.client->gate().is_admitted("s-1")) << bye;
            EXPECT_EQ(c.outbound.size(), 1u);  // the bye or busy itself still leaves
        });
    }
}

TEST(SignalingClient, AFullQueueHoldsTheSenderAndAGoneTaskDropsTheMessage) {
    log::Capture capture;
    Client c;
    const Viewer viewer = Viewer::granted("s-1");
    c.run([&](Client& c) -> runtime::awaitable<void> {
        co_await c.receive(viewer.seal("hello", 1));
        const SignalMessage ice = host_ice("s-1");
        for (std::size_t i = 0; i < kSignalQueueCapacity; ++i) co_await c.client->send_signal(ice);
        // The queue stays full for a minute: the next message waits, then goes once there is room.
        runtime::JoinHandle<void> waiting = runtime::spawn(c.client->send_signal(ice));
        co_await runtime::sleep(60s);
        EXPECT_FALSE(waiting.is_finished());
        EXPECT_EQ(c.outbound.size(), kSignalQueueCapacity);
        (void)c.outbound.try_recv();
        const Result<void> sent = co_await waiting.join();
        EXPECT_TRUE(sent);
        EXPECT_EQ(c.outbound.size(), kSignalQueueCapacity);
        c.outbound = {};
        co_await c.client->send_signal(ice);
    });
    EXPECT_EQ(capture.count("signaling task is gone; message dropped"), 1u);
    EXPECT_FALSE(capture.contains("stayed full"));
}

TEST(SignalingClient, StartsTheChannelAndCarriesEnvelopesBothWays) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    auto connector = std::make_shared<realtime::testing::FakeConnector>();
    const Viewer viewer = Viewer::granted("s-1");
    rt.block_on([&]() -> runtime::awaitable<void> {
        SignalingClient client = start_on(connector);
        co_await runtime::sleep(1s);
        auto& server = connector->servers.at(0);
        join_and_broadcast(server, viewer.seal("hello", 1));
        auto hello = co_await open_next(client);
        CO_ASSERT_TRUE(hello && *hello);
        EXPECT_EQ(signal_session_id(**hello), "s-1");
        EXPECT_TRUE(client.joined());
        const SignalMessage reply = host_answer("s-1");
        co_await client.send_signal(reply);
        co_await runtime::sleep(1s);
        const auto frames = server.written();
        EXPECT_EQ(frames.size(), 2u);
        auto broadcast = json::parse(frames.back());
        EXPECT_TRUE(broadcast);
        if (broadcast) {
            const json::Value& envelope = *broadcast->find("payload")->find("payload");
            EXPECT_EQ(viewer.open(envelope), R"({"seq":1,"message":{"type":"answer","from":"host","sessionId":"s-1","sdp":"v=0"}})");
        }
    }());
}

// A host that stops tells its viewer: the bye queued last is on the wire before the task ends.
TEST(SignalingClient, StopWritesAByeQueuedJustBeforeIt) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    auto connector = std::make_shared<realtime::testing::FakeConnector>();
    const Viewer viewer = Viewer::granted("s-1");
    std::vector<std::string> frames;
    rt.block_on([&]() -> runtime::awaitable<void> {
        SignalingClient client = start_on(connector);
        co_await runtime::sleep(1s);
        join_and_broadcast(connector->servers.at(0), viewer.seal("hello", 1));
        auto hello = co_await open_next(client);
        EXPECT_TRUE(hello && *hello);
        const SignalMessage bye = host_bye("s-1");
        EXPECT_TRUE(client.queue_signal(bye));
        co_await client.stop();
        frames = connector->servers.at(0).written();
        EXPECT_FALSE(client.queue_signal(bye));  // its session is forgotten: nothing to seal with
    }());
    ASSERT_FALSE(frames.empty());
    auto broadcast = json::parse(frames.back());
    ASSERT_TRUE(broadcast);
    const json::Value* outer = broadcast->find("payload");
    ASSERT_TRUE(outer && outer->find("payload"));
    EXPECT_EQ(viewer.open(*outer->find("payload")), R"({"seq":1,"message":{"type":"bye","from":"host","sessionId":"s-1"}})");
}

// The task must be gone when stop() returns: left running, a reconnect raced the runtime's teardown.
TEST(SignalingClient, StopEndsTheTaskEvenWhileItWaitsToReconnect) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    auto connector = std::make_shared<realtime::testing::FakeConnector>();
    log::Capture capture{log::Filter(log::Level::Info)};
    rt.block_on([&]() -> runtime::awaitable<void> {
        SignalingClient client = start_on(connector);
        co_await runtime::sleep(1s);
        connector->servers.at(0).to_client = {};  // the server goes away: the task waits, then reconnects
        co_await runtime::sleep(10ms);
        EXPECT_EQ(capture.count("signaling connection closed; reconnecting"), 1u);
        const auto before = runtime::now();
        co_await client.stop();
        EXPECT_EQ(runtime::now(), before);
        EXPECT_EQ(connector.use_count(), 1);  // the task's inputs are released
        co_await runtime::sleep(1min);
        EXPECT_EQ(connector->attempts.size(), 1u);
    }());
}

}  // namespace
}  // namespace quillmarsh::host::signaling
