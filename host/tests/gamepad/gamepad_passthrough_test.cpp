// Viewer controller states as Xbox 360 reports, and the slots' rest and hand-over rules.

#include <gtest/gtest.h>

#include <vector>

#include "gamepad/gamepad_passthrough.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::gamepad {
namespace {

using namespace std::chrono_literals;

struct ReportCase {
    const char* name;
    std::vector<float> buttons, axes;
    PadReport expected;
};

class PadReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PadReportTest, Converts) { EXPECT_EQ(pad_report(GetParam().buttons, GetParam().axes), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    States, PadReportTest,
    ::testing::Values(ReportCase{"AllPressed", std::vector<float>(17, 1.0f), {1, 1, 1, 1}, {0xF7FF, 255, 255, 32767, -32767, 32767, -32767}},
                      ReportCase{"HalfIsReleased", {0.5f, 0.51f}, {}, {0x2000, 0, 0, 0, 0, 0, 0}},
                      ReportCase{"ShortListsCentreTheRest", {0, 0, 0, 0, 0, 0}, {-0.5f, 0.5f}, {0, 0, 0, -16383, -16383, 0, 0}},
                      ReportCase{"OutOfRangeAndNotANumber", {std::nanf(""), 0, 0, 0, 0, 0, 2.0f, -1.0f}, {std::nanf(""), -3.0f},
                                 {0, 255, 0, 0, 32767, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

class GamepadPassthroughTest : public ::testing::Test {
protected:
    std::vector<PadCommand> sent;
    GamepadPassthrough pads{[this](PadCommand c) { sent.push_back(std::move(c)); }};
    Clock::time_point t0{};
    const std::vector<float> pressed{1.0f};
    const std::vector<float> none;
};

TEST_F(GamepadPassthroughTest, TheSameStateTwiceIsSentOnceAndAgainAfterARest) {
    pads.report(0, pressed, none, t0);
    pads.report(0, pressed, none, t0 + 1s);
    pads.rest(0, t0 + 2s, "the session ended");
    pads.report(0, pressed, none, t0 + 3s);
    const PadReport a{0x1000, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent, (std::vector<PadCommand>{command::Report{0, a}, command::Rest{0}, command::Report{0, a}}));
}

TEST_F(GamepadPassthroughTest, SilenceOfMoreThanFourSecondsRests) {
    log::Capture logs;
    pads.report(1, pressed, none, t0);
    pads.tick(t0 + 4s);
    EXPECT_EQ(sent.size(), 1u);
    pads.tick(t0 + 4500ms);
    EXPECT_EQ(sent.back(), PadCommand{command::Rest{1}});
    EXPECT_TRUE(logs.contains("controller 2 at rest for 120 s for whoever takes it over (no longer reported by the viewer)"));
}

TEST_F(GamepadPassthroughTest, ANewSessionTakesOverARestingControllerWithinTwoMinutes) {
    log::Capture logs;
    pads.report(0, pressed, none, t0);
    pads.report(2, pressed, none, t0);
    for (std::uint8_t slot = 0; slot < kSlots; ++slot) pads.rest(slot, t0 + 1s, "the session ended");
    EXPECT_EQ(logs.count("at rest for 120 s for whoever takes it over (the session ended)"), 2u);
    pads.report(2, pressed, none, t0 + 31s);
    EXPECT_TRUE(logs.contains("controller 3 taken over by this session"));
    pads.report(2, pressed, none, t0 + 120s);  // the new session keeps reporting: nothing new to send
    pads.tick(t0 + 120s);                      // 119 s after the rest: slot 0 still waits
    pads.tick(t0 + 121s);
    const PadReport a{0x1000, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent, (std::vector<PadCommand>{command::Report{0, a}, command::Report{2, a}, command::Rest{0}, command::Rest{2},
                                             command::Report{2, a}, command::Remove{0, "no session took it over"}}));
    EXPECT_TRUE(pads.timers_armed());  // slot 2 is active again
}

TEST_F(GamepadPassthroughTest, AnEmptyStateForANeverReportedSlotDoesNothing) {
    pads.report(3, none, none, t0);
    pads.report(4, pressed, none, t0);  // no such slot
    pads.tick(t0 + 200s);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(pads.timers_armed());
}

TEST_F(GamepadPassthroughTest, AKindChangeIsSentBeforeTheSameReport) {
    pads.report(0, pressed, none, t0);
    pads.set_kind(0, true);
    pads.set_kind(0, true);
    pads.report(0, pressed, none, t0 + 1s);
    const PadReport a{0x1000, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent, (std::vector<PadCommand>{command::Report{0, a}, command::Kind{0, true}, command::Report{0, a}}));
}

TEST_F(GamepadPassthroughTest, NeutralisingAndEndingClearTheSlots) {
    pads.report(1, pressed, none, t0);
    pads.neutralise_all();
    pads.end();
    EXPECT_EQ(sent, (std::vector<PadCommand>{command::Report{1, {0x1000, 0, 0, 0, 0, 0, 0}}, command::Rest{1}, command::End{}}));
    EXPECT_FALSE(pads.timers_armed());
}

}  // namespace
}  // namespace quillmarsh::host::gamepad
