// A controller handed over between two sessions, in virtual time: the input worker's passthrough
// with its commands applied to the thread's state at once, on the simulated bus.

#include <gtest/gtest.h>

#include "gamepad/virtual_bus.hpp"
#include "input/input_worker.hpp"
#include "input/recorded_batches.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::gamepad {
namespace {

using namespace std::chrono_literals;
namespace bus = platform::simulated_controller_bus;
using Kind = bus::Record::Kind;

TEST(GamepadHandOver, ASecondSessionTakesOverARestingControllerAndTheOtherIsUnpluggedAfterTwoMinutes) {
    log::Capture logs;
    testing::VirtualBus v;
    input::testing::RecordedBatches batches;
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    GamepadPassthrough pads([&v](PadCommand c) {
        v.apply(c);
        v.run_until(v.now);
    });
    input::InputWorkerCore core(
        input::Injection(batches.sender(), batches.helper(), input::testing::two_displays, v.start), std::move(pads),
        generation);
    const auto pad = [&](std::uint64_t session, std::uint8_t slot, Clock::duration at) {
        v.run_until(v.start + at);
        const records::input::Gamepad state{slot, {1.0f}, {0.5f}, std::nullopt};
        ASSERT_TRUE(core.handle(ports::InputEvent{0, session, input::testing::value_of(state)}, v.now));
    };

    pad(0, 0, 0s);  // session A
    pad(0, 2, 0s);
    EXPECT_EQ(v.count(Kind::PlugIn), 2u);
    EXPECT_EQ(v.events, (std::vector<ports::GamepadAttachResult>{ports::gamepad_result::Ready{0, 0},
                                                                 ports::gamepad_result::Ready{2, 1}}));

    generation->fetch_add(1);  // session A ended
    v.run_until(v.start + 1s);
    ASSERT_TRUE(core.handle(ports::InputWake{1}, v.now));
    EXPECT_EQ(logs.count("at rest for 120 s for whoever takes it over (the session ended)"), 2u);
    EXPECT_EQ(v.submitted.back().report, PadReport{});

    for (auto at = 30s; at <= 118s; at += 2s) pad(1, 2, at);  // session B
    EXPECT_TRUE(logs.contains("controller 3 taken over by this session"));
    EXPECT_EQ(v.count(Kind::PlugIn), 2u);  // the same controller: no new device, no new Ready
    EXPECT_EQ(v.events.size(), 2u);
    EXPECT_EQ(bus::plugged(), 2u);

    pad(1, 2, 120s);  // 119 s after the rest
    EXPECT_EQ(bus::plugged(), 2u);
    pad(1, 2, 122s);
    EXPECT_EQ(bus::plugged(), 1u);
    EXPECT_TRUE(logs.contains("controller 1 removed (no session took it over)"));
    EXPECT_EQ(logs.count("removed"), 1u);
}

}  // namespace
}  // namespace quillmarsh::host::gamepad
