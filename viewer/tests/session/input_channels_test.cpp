#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/input_channels.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;
namespace pc = rtc::peer_connection;
using testing::RecordingSink;

class Wire final : public pc::DataChannelTransport {
public:
    Result<void> send(std::uint16_t stream, bool, std::span<const std::uint8_t> data) override {
        if (refusing) return fail("the association is gone");
        sent.emplace_back(stream, std::string(data.begin(), data.end()));
        return {};
    }
    bool refusing = false;
    void close(std::uint16_t) override { ++closes; }
    std::vector<std::pair<std::uint16_t, std::string>> sent;
    int closes = 0;
};

struct InputEnv {
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    std::shared_ptr<pc::DataChannel> input = std::make_shared<pc::DataChannel>("input", pc::DataChannelInit{});
    std::shared_ptr<pc::DataChannel> motion =
        std::make_shared<pc::DataChannel>("motion-v1", pc::DataChannelInit{.ordered = false, .max_retransmits = 0});
    ChannelOpenings openings;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
    std::optional<runtime::Sender<InputEvent>> window;
    std::optional<runtime::Receiver<std::string>> end;
    std::optional<std::string> end_text;

    InputEnv() {
        input->attach(wire, 1);
        motion->attach(wire, 2);
    }
    void open(const std::shared_ptr<pc::DataChannel>& channel) {
        channel->opened();
        openings.opened(channel);
    }
    std::vector<std::string> sent_on(std::uint16_t stream) const {
        std::vector<std::string> out;
        for (const auto& [s, text] : wire->sent) {
            if (s == stream) out.push_back(text);
        }
        return out;
    }
    void ack(double sent_at) {
        const std::string text = fmt::format(R"({{"type":"input-ack","sentAt":{},"queueMs":1.5,"injectMs":0.5}})", sent_at);
        input->received(pc::DataChannelMessage{.is_string = true, .data = {text.begin(), text.end()}});
    }
};

runtime::awaitable<void> start_input(InputEnv& env) {
    auto [window_tx, window_rx] = runtime::unbounded<InputEvent>();
    auto [end_tx, end_rx] = runtime::unbounded<std::string>();
    env.window = std::move(window_tx);
    env.end = std::move(end_rx);
    InputInputs inputs{.input = feed_channel(env.input, env.openings),
                       .motion = feed_channel(env.motion, env.openings),
                       .window_input = std::move(window_rx),
                       .sink = env.sink,
                       .end = std::move(end_tx),
                       .shared = env.shared};
    runtime::spawn(input_channels_task(std::move(inputs))).detach();
    co_await runtime::sleep(1ms);
}

runtime::awaitable<void> wait_end(InputEnv& env) {
    auto text = co_await env.end->recv();
    env.end_text = text;
}

using Story = runtime::awaitable<void> (*)(InputEnv&);
void run(Story story, InputEnv& env) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(story(env));
}

runtime::awaitable<void> only_input_opens(InputEnv& env) {
    co_await start_input(env);
    env.open(env.input);
    co_await wait_end(env);
}

runtime::awaitable<void> motion_closes_first(InputEnv& env) {
    co_await start_input(env);
    env.motion->closed();
    co_await wait_end(env);
}

runtime::awaitable<void> window_goes(InputEnv& env) {
    co_await start_input(env);
    env.open(env.motion);
    env.open(env.input);
    co_await runtime::sleep(10ms);
    for (int i = 0; i < 20; ++i) (void)env.window->try_send(records::input::Probe{.sent_at = double(i)});
    co_await runtime::sleep(10ms);
    env.window.reset();
    co_await wait_end(env);
}

TEST(InputChannels, EndTexts) {
    struct Case {
        Story story;
        std::string text;
    } cases[] = {
        {only_input_opens, "Connection closed: input stopped (input channels did not open in time)"},
        {motion_closes_first, "Connection closed: input stopped (motion-v1 channel closed before input was ready)"},
        {window_goes, "Connection closed: the input channel closed"},
    };
    for (const auto& c : cases) {
        InputEnv env;
        run(c.story, env);
        EXPECT_EQ(env.end_text, c.text);
        EXPECT_GE(env.wire->closes, 1);  // both channels were closed (one had closed itself)
    }
    InputEnv env;
    run(window_goes, env);
    const auto sent = env.sent_on(1);
    // The run's first edge, then all twenty in one turn, in order.
    ASSERT_EQ(sent.size(), 21u);
    EXPECT_EQ(sent[0], R"({"epoch":0,"event":null,"motion":null,"t":"input-edge"})");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sent[i + 1], records::serialize_input_message(records::input::Probe{.sent_at = double(i)}));
}

runtime::awaitable<void> probes(InputEnv& env) {
    env.shared->input_telemetry = true;
    co_await start_input(env);
    env.open(env.motion);
    env.open(env.input);
    co_await runtime::sleep(4999ms);  // the first probe went at 0
    env.ack(0);
    co_await runtime::sleep(2ms);
    EXPECT_EQ(env.sink->count<ports::event::InputTiming>(), 1u);
    co_await runtime::sleep(1s);  // the probe of 5 s
    co_await runtime::sleep(5000ms);
    env.ack(5000);  // 5000 ms later: dropped
    co_await runtime::sleep(1100ms);
    env.window.reset();
    co_await wait_end(env);
}

TEST(InputChannels, ProbesAtTheFiveSecondEdge) {
    InputEnv env;
    run(probes, env);
    std::vector<std::optional<ports::event::InputTiming::Times>> timings;
    for (const auto& e : env.sink->story()) {
        if (const auto* t = std::get_if<ports::event::InputTiming>(&e)) timings.push_back(t->times);
    }
    ASSERT_EQ(timings.size(), 2u);
    ASSERT_TRUE(timings[0]);
    EXPECT_EQ(timings[0]->round_trip_ms, 4999);
    EXPECT_EQ(timings[0]->queue_ms, 1.5);
    EXPECT_FALSE(timings[1]);  // the stale one was reported unanswered
    EXPECT_GE(env.sent_on(1).size(), 3u);
}

runtime::awaitable<void> probe_refused_once(InputEnv& env) {
    env.shared->input_telemetry = true;
    env.wire->refusing = true;
    co_await start_input(env);
    env.open(env.motion);
    env.open(env.input);
    co_await runtime::sleep(10ms);  // the probe at 0 did not leave
    env.wire->refusing = false;
    env.ack(0);
    co_await runtime::sleep(1000ms);  // the next tick's probe leaves
    env.ack(1000);
    co_await runtime::sleep(2ms);
    env.window.reset();
    co_await wait_end(env);
}

TEST(InputChannels, AProbeThatDidNotLeaveIsNotAwaitedAndGoesAgainAtTheNextTick) {
    InputEnv env;
    log::Capture capture;
    run(probe_refused_once, env);
    EXPECT_TRUE(capture.contains("input probe send failed: could not send on data channel \"input\": the association is gone"));
    std::vector<std::optional<ports::event::InputTiming::Times>> timings;
    for (const auto& e : env.sink->story()) {
        if (const auto* t = std::get_if<ports::event::InputTiming>(&e)) timings.push_back(t->times);
    }
    // The answer to a probe never sent counts for nothing; the one sent at 1 s is measured.
    ASSERT_EQ(timings.size(), 1u);
    ASSERT_TRUE(timings[0]);
    EXPECT_EQ(timings[0]->round_trip_ms, 10);
}

}  // namespace
}  // namespace quillmarsh::viewer::session
