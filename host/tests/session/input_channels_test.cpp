// The `input` and `motion-v1` tasks in virtual time, on test channels and a queue the test reads.

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/input_channels.hpp"
#include "support/test_data_channel.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace in = records::input;
using testing::TestDataChannel;

struct Harness {
    rt::Receiver<ports::InputRequest> requests;
    std::shared_ptr<input::InputService> service;
    std::shared_ptr<MotionState> motion = std::make_shared<MotionState>();
    std::shared_ptr<std::atomic<bool>> ending = std::make_shared<std::atomic<bool>>(false);
    TestDataChannel input{"input"};
    TestDataChannel motion_channel{"motion-v1"};

    Harness() {
        auto [tx, rx] = rt::bounded<ports::InputRequest>(64);
        auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
        requests = std::move(rx);
        service = std::make_shared<input::InputService>(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
    }

    InputChannelInputs inputs(const TestDataChannel& channel) const {
        return InputChannelInputs{.session_id = "s1", .channel = channel.channel(), .input = service, .motion = motion,
                                  .session_ending = ending};
    }

    // What reached the worker so far: the events, and the other requests by index.
    std::vector<records::InputMessage> events() {
        std::vector<records::InputMessage> out;
        while (auto r = requests.try_recv()) {
            if (auto* e = std::get_if<ports::InputEvent>(&*r); e && e->message) out.push_back(*e->message);
            if (auto* p = std::get_if<ports::InputProbe>(&*r)) probes.push_back(std::move(*p));
            if (std::holds_alternative<ports::InputWake>(*r)) ++wakes;
        }
        return out;
    }
    std::vector<ports::InputProbe> probes;
    int wakes = 0;

    template <class F>
    void run(F story) {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(story(*this));
    }
};

rt::awaitable<void> settle() { co_await rt::sleep(1ms); }

TEST(InputChannels, EdgesAndSamplesReachTheWorkerInTheViewersOrder) {
    Harness h;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        auto motion = rt::spawn(motion_channel_task(h.inputs(h.motion_channel)));
        h.motion_channel.push(R"({"t":"motion","epoch":0,"seq":1,"mode":"absolute","x":0.5,"y":0.25})");
        co_await settle();
        h.input.push(R"({"t":"input-edge","epoch":0,"event":{"t":"mw","dx":0,"dy":120}})");
        h.input.push(R"({"t":"input-edge","epoch":0,"event":{"t":"kd","code":"KeyA","key":"a"}})");  // stale epoch now
        h.input.push(R"({"t":"input-edge","epoch":1,"event":{"t":"mm","x":0.1,"y":0.1}})");        // pointer events ride no edge
        h.motion_channel.push(R"({"t":"motion","epoch":2,"seq":3,"mode":"relative","x":3,"y":-2})");  // held for epoch 2
        co_await settle();
        h.input.push(R"({"t":"input-edge","epoch":1,"motion":{"epoch":1,"seq":1,"mode":"absolute","x":0.2,"y":0.2},"event":{"t":"md","b":0,"x":0.2,"y":0.2}})");
        h.input.push(R"({"t":"kd","code":"KeyA","key":"a"})");
        h.input.push(R"({"t":"ku","code":"KeyA","key":"a"})");
        h.input.push(R"({"t":"mu","b":0,"x":0.2,"y":0.2})");
        co_await settle();
        const std::vector<records::InputMessage> expected{
            in::MouseMove{0.5, 0.25}, in::Wheel{0, 120},       in::MouseMove{0.2, 0.2},     in::MouseDown{0, 0.2, 0.2},
            in::MouseRelative{3, -2}, in::KeyDown{"KeyA", "a"}, in::KeyUp{"KeyA", "a"}, in::MouseUp{0, 0.2, 0.2}};
        EXPECT_EQ(h.events(), expected);
        input.abort();
        motion.abort();
    });
}

TEST(InputChannels, AnEventBeyondItsBoundsIsDroppedWhileItsEdgeStillClosesTheEpoch) {
    const std::vector<std::string> beyond{
        R"({"t":"md","b":5,"x":0.5,"y":0.5})",
        R"({"t":"mu","b":255,"x":0.5,"y":0.5})",
        R"({"t":"kd","code":")" + std::string(65, 'A') + R"(","key":"a"})",
        R"({"t":"ku","code":"KeyA","key":")" + std::string(65, 'a') + R"("})",
        R"({"t":"gp","i":0,"b":[0)" + [] { std::string more; for (int i = 0; i < 32; ++i) more += ",0"; return more; }() + R"(],"a":[]})",
    };
    Harness h;
    h.run([&beyond](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        std::uint64_t epoch = 0;
        for (const auto& event : beyond) {
            h.input.push(fmt::format(R"({{"t":"input-edge","epoch":{},"motion":{{"epoch":{},"seq":1,"mode":"absolute","x":0.25,"y":0.75}},"event":{}}})",
                                     epoch, epoch, event));
            ++epoch;
        }
        h.input.push(fmt::format(R"({{"t":"input-edge","epoch":{},"event":{{"t":"kd","code":"KeyB","key":"b"}}}})", epoch));
        co_await settle();
        std::vector<records::InputMessage> expected(beyond.size(), in::MouseMove{0.25, 0.75});
        expected.push_back(in::KeyDown{"KeyB", "b"});
        EXPECT_EQ(h.events(), expected);
        input.abort();
    });
}

TEST(InputChannels, OversizedAndUnreadableMessagesOnlyCount) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        auto motion = rt::spawn(motion_channel_task(h.inputs(h.motion_channel)));
        const std::string key = R"({"t":"kd","code":"KeyA","key":"a"})";
        const std::string sample = R"({"t":"motion","epoch":0,"seq":1,"mode":"absolute","x":0.5,"y":0.5})";
        for (std::size_t size : {records::kMaxInputMessageBytes, records::kMaxInputMessageBytes + 1}) {
            h.input.push(key + std::string(size - key.size(), ' '));
        }
        h.input.push(key + "x");
        h.input.push(R"({"t":"md","b":5,"x":0,"y":0})");  // button beyond the limit
        h.input.push(R"({"t":"kd","code":")" + std::string(65, 'A') + R"(","key":"a"})");
        for (std::size_t size : {records::kMaxMotionMessageBytes + 1, records::kMaxMotionMessageBytes}) {
            h.motion_channel.push(sample + std::string(size - sample.size(), ' '));
        }
        co_await settle();
        EXPECT_EQ(h.events(), (std::vector<records::InputMessage>{in::KeyDown{"KeyA", "a"}, in::MouseMove{0.5, 0.5}}));
        h.input.close();
        h.motion_channel.close();
        (void)co_await input.join();
        (void)co_await motion.join();
    });
    EXPECT_EQ(capture.count("input channel closed: 5 packets, 1 accepted events (1 key, 0 button, 0 motion, 0 other)"), 1u);
    EXPECT_EQ(capture.count("input channel closed: 2 packets, 1 accepted events (0 key, 0 button, 1 motion, 0 other)"), 1u);
}

TEST(InputChannels, AQuietMinuteLogsZerosOverSixtySeconds) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        co_await rt::sleep(61s);
        input.abort();
    });
    EXPECT_EQ(capture.count("input channel last minute: 0 packets, 0 accepted events (0 key, 0 button, 0 motion, 0 other), "
                            "0 probes, 0 worker acknowledgements, max queue 0.0 ms, max last injection 0.0 ms over 60.0 s"),
              1u);
}

TEST(InputChannels, ProbesOneAtATimeAndOnlyAnsweredWithinTwoSeconds) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        h.input.push(R"({"t":"probe","sentAt":12.5})");
        h.input.push(R"({"t":"probe","sentAt":13.5})");  // the first still waits: dropped
        co_await rt::sleep(5ms);
        (void)h.events();
        EXPECT_EQ(h.probes.size(), 1u);
        std::move(*h.probes[0].reply).send(ports::ProbeTimes{4.0, 1.5});
        co_await settle();
        const auto acks = h.input.sent_of("input-ack");
        EXPECT_EQ(acks.size(), 1u);
        if (acks.size() != 1) co_return;
        EXPECT_EQ(acks[0].find("sentAt")->to_double(), 12.5);
        EXPECT_EQ(acks[0].find("queueMs")->to_double(), 4.0);
        EXPECT_EQ(acks[0].find("injectMs")->to_double(), 1.5);
        // A reply that comes after 2 s gives nothing.
        h.input.push(R"({"t":"probe","sentAt":20})");
        co_await settle();
        (void)h.events();
        EXPECT_EQ(h.probes.size(), 2u);
        if (h.probes.size() != 2) co_return;
        co_await rt::sleep(2100ms);
        std::move(*h.probes[1].reply).send(ports::ProbeTimes{1, 1});
        co_await settle();
        EXPECT_EQ(h.input.sent_of("input-ack").size(), 1u);
        h.input.close();
        (void)co_await input.join();
    });
    EXPECT_EQ(capture.count("3 probes, 1 worker acknowledgements, max queue 4.0 ms, max last injection 1.5 ms"), 1u);
}

TEST(InputChannels, GamepadResultsBecomeGamepadMessages) {
    Harness h;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        co_await settle();
        h.service->publish_gamepad(ports::gamepad_result::Ready{1, 2});
        h.service->publish_gamepad(ports::gamepad_result::Unavailable{"no driver"});
        h.service->publish_gamepad(ports::gamepad_result::Failed{3, "refused"});
        co_await settle();
        input.abort();
    });
    EXPECT_EQ(h.input.sent(), (std::vector<std::string>{R"({"type":"gamepad","slot":1,"state":"ready","player":2})",
                                                        R"({"type":"gamepad","state":"unavailable","reason":"no driver"})",
                                                        R"({"type":"gamepad","slot":3,"state":"failed","reason":"refused"})"}));
}

TEST(InputChannels, AfterInputClosesMotionOnlyCountsAndTheWorkerIsReset) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto input = rt::spawn(input_data_channel_task(h.inputs(h.input)));
        auto motion = rt::spawn(motion_channel_task(h.inputs(h.motion_channel)));
        h.input.close();
        (void)co_await input.join();
        h.motion_channel.push(R"({"t":"motion","epoch":0,"seq":1,"mode":"absolute","x":0.5,"y":0.5})");
        co_await settle();
        EXPECT_TRUE(h.events().empty());
        EXPECT_EQ(h.wakes, 1);  // the end-of-input reset
        h.ending->store(true);
        h.motion_channel.push("{}");
        (void)co_await motion.join();
    });
    EXPECT_EQ(capture.count("input channel host stopped: 1 packets, 0 accepted events"), 1u);
}

}  // namespace
}  // namespace quillmarsh::host::session
