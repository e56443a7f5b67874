// The thread "gamepads" one pass at a time on the simulated bus: pacing, queue limits, a missing
// or refusing driver, unplugs that fail, and player numbers.

#include <gtest/gtest.h>

#include "gamepad/virtual_bus.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/package_identity.hpp"

namespace quillmarsh::host::gamepad {
namespace {

using namespace std::chrono_literals;
using testing::buttons;
using testing::Submitted;
using testing::VirtualBus;
namespace bus = platform::simulated_controller_bus;
using Kind = bus::Record::Kind;

constexpr std::string_view kNotInstalled =
    "the ViGEmBus controller driver is not installed (bus not found); run the Quillmarsh installer with Controller support";

TEST(PassthroughState, ButtonChangesReachTheBusAtLeastSixteenMillisecondsApart) {
    VirtualBus v;
    v.apply(command::Report{0, buttons(0x1000)});
    v.run_for(5ms);
    v.apply(command::Report{0, buttons(0x1000, 100)});  // sticks only: not held back
    v.apply(command::Report{0, buttons(0)});            // a button change: waits
    v.run_for(50ms);
    EXPECT_EQ(v.submitted, (std::vector<Submitted>{{buttons(0x1000), 0ms}, {buttons(0x1000, 100), 5ms}, {buttons(0), 21ms}}));
}

TEST(PassthroughState, SeventyQueuedReportsKeepTheNewestSixtyFourInOrder) {
    VirtualBus v;
    std::vector<PadReport> sent;
    for (int i = 0; i < 70; ++i) {
        const PadReport r = buttons(i % 2 == 0 ? 0x1000 : 0x2000, static_cast<std::int16_t>(i));
        v.apply(command::Report{1, r});
        if (i >= 6) sent.push_back(r);
    }
    v.run_for(2s);
    std::vector<PadReport> seen;
    for (const auto& s : v.submitted) seen.push_back(s.report);
    EXPECT_EQ(seen, sent);
    EXPECT_EQ(v.submitted.back().at, 63 * 16ms);
}

TEST(PassthroughState, StickMovesWithTheSameButtonsCoalesceWhileQueued) {
    VirtualBus v;
    for (std::int16_t x = 1; x <= 5; ++x) v.apply(command::Report{0, buttons(0, x)});
    v.run_for(1s);
    EXPECT_EQ(v.submitted, (std::vector<Submitted>{{buttons(0, 5), 0ms}}));
}

TEST(PassthroughState, WithoutTheDriverTheFirstReportSaysUnavailableOnceUntilTheNextRetry) {
    log::Capture logs;
    VirtualBus v(bus::Presence::Absent);
    v.apply(command::Report{0, buttons(0x1000)});
    v.apply(command::Report{1, buttons(0x1000)});
    v.run_for(1s);
    v.apply(command::Report{0, buttons(0x2000)});
    v.run_for(5s);
    EXPECT_EQ(v.events, (std::vector<ports::GamepadAttachResult>{ports::gamepad_result::Unavailable{std::string(kNotInstalled)}}));
    EXPECT_EQ(logs.count("gamepad passthrough unavailable: "), 1u);
    EXPECT_FALSE(v.state.next_due());
    v.apply(command::Retry{});
    v.apply(command::Report{0, buttons(0x2000)});
    v.run_for(1s);
    EXPECT_EQ(v.events.size(), 2u);
}

struct OpenerCase {
    const char* name;
    bus::Presence presence;
    bool store;
    std::string_view reason;
};

class BusOpenerTexts : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(BusOpenerTexts, NameTheBusError) {
    bus::install(GetParam().presence);
    platform::simulate_package_identity(GetParam().store);
    const auto opened = open_controller_bus();
    platform::simulate_package_identity(std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BusOpenerTexts,
    ::testing::Values(
        OpenerCase{"Absent", bus::Presence::Absent, false, kNotInstalled},
        OpenerCase{"AbsentInTheStoreBuild", bus::Presence::Absent, true,
                   "Quillmarsh from the Microsoft Store has no controller support (bus not found)"},
        OpenerCase{"AccessDenied", bus::Presence::AccessDenied, false,
                   "the ViGEmBus controller driver is not installed (bus access failed: 5); run the Quillmarsh installer "
                   "with Controller support"},
        OpenerCase{"VersionMismatch", bus::Presence::VersionMismatch, true,
                   "Quillmarsh from the Microsoft Store has no controller support (bus version mismatch)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassthroughState, RefusedReportsRetryForThreeSecondsThenReconnectThreeTimesThenFail) {
    log::Capture logs;
    VirtualBus v;
    bus::fail(bus::Operation::Submit, {platform::BusErrorKind::TargetNotReady, std::nullopt});
    v.apply(command::Report{0, buttons(0x1000)});
    v.run_until(v.start + 2990ms);
    EXPECT_EQ(logs.count("refuses reports"), 0u);
    v.run_until(v.start + 3010ms);
    EXPECT_TRUE(logs.contains("controller 1 refuses reports (update: target not ready); reconnecting to the driver"));
    v.run_for(30s);
    EXPECT_EQ(logs.count("refuses reports"), 3u);
    EXPECT_EQ(logs.count("controller 1 update failed: update: target not ready"), 1u);
    EXPECT_EQ(v.count(Kind::PlugIn), 4u);  // the first and one after each reconnect
    EXPECT_EQ(v.events, (std::vector<ports::GamepadAttachResult>{ports::gamepad_result::Failed{0, "update: target not ready"}}));
    EXPECT_TRUE(v.state.next_due());  // still tried every 250 ms
}

TEST(PassthroughState, APlugInFailureIsReportedOnceAndRetriedEverySecond) {
    log::Capture logs;
    VirtualBus v;
    bus::fail(bus::Operation::PlugIn, {platform::BusErrorKind::NoFreeSlot, std::nullopt}, 3);
    v.apply(command::Report{2, buttons(0x1000)});
    v.run_for(2500ms);
    EXPECT_EQ(v.count(Kind::PlugIn), 0u);
    v.run_for(1s);
    EXPECT_EQ(v.count(Kind::PlugIn), 1u);
    EXPECT_EQ(logs.count("controller 3 could not be plugged in: plugin: no free slot"), 1u);
    EXPECT_EQ(v.events, (std::vector<ports::GamepadAttachResult>{ports::gamepad_result::Failed{2, "plugin: no free slot"},
                                                                 ports::gamepad_result::Ready{2, 0}}));
}

TEST(PassthroughState, AnUnplugRefusedFourTimesIsDeferredAndTriedAgainASecondLater) {
    log::Capture logs;
    VirtualBus v;
    v.apply(command::Report{0, buttons(0x1000)});
    v.run_for(10ms);
    bus::fail(bus::Operation::Unplug, {platform::BusErrorKind::System, 31}, 4);
    v.apply(command::Remove{0, "no session took it over"});
    EXPECT_EQ(v.sleeps, (std::vector<Clock::duration>{20ms, 20ms, 20ms}));
    EXPECT_TRUE(logs.contains("controller 1 did not unplug: unplug: win error: 31"));
    EXPECT_EQ(bus::plugged(), 1u);
    v.run_for(900ms);
    EXPECT_EQ(bus::plugged(), 1u);
    v.run_for(200ms);
    EXPECT_EQ(bus::plugged(), 0u);
    EXPECT_FALSE(v.state.next_due());
}

TEST(PassthroughState, AControllerThatNeverUnplugsIsWarnedAboutOnceAndClosedAtTheEnd) {
    log::Capture logs;
    VirtualBus v;
    v.apply(command::Report{0, buttons(0x1000)});
    v.run_for(10ms);
    bus::fail(bus::Operation::Unplug, {platform::BusErrorKind::System, 31});
    v.apply(command::Remove{0, "no session took it over"});
    v.run_for(5s);  // tried each second
    EXPECT_GE(v.sleeps.size(), 4u * 3u);
    EXPECT_EQ(logs.count("did not unplug"), 1u);
    v.apply(command::End{});
    EXPECT_FALSE(v.state.next_due());
}

TEST(PassthroughState, TheFirstReportAfterAPlugInNamesThePlayerTheDriverGave) {
    log::Capture logs;
    VirtualBus v;
    auto local = platform::ControllerBus::open()->new_target();  // a controller of this computer holds player 1
    ASSERT_TRUE(local->plug_in());
    v.apply(command::Report{0, buttons(0x1000)});
    v.run_for(10ms);
    EXPECT_TRUE(logs.contains("controller 1 connected (Xbox 360 via ViGEmBus, player 2)"));
    EXPECT_TRUE(logs.contains("controller 1 is player 2 here: another controller holds an earlier place"));
    EXPECT_EQ(v.events, (std::vector<ports::GamepadAttachResult>{ports::gamepad_result::Ready{0, 1}}));
}

TEST(PassthroughState, AnotherKindUnplugsTheControllerAndRestWithoutOnePlugsNothing) {
    log::Capture logs;
    VirtualBus v;
    v.apply(command::Kind{0, false});  // the kind it has: nothing
    v.apply(command::Report{0, buttons(0x1000)});
    v.run_for(10ms);
    v.apply(command::Kind{0, true});
    EXPECT_TRUE(logs.contains("controller 1 removed (another kind of controller took its place)"));
    EXPECT_EQ(bus::plugged(), 0u);
    v.apply(command::Report{1, buttons(0x1000)});
    v.apply(command::Rest{1});
    v.run_for(1s);
    EXPECT_EQ(v.count(Kind::PlugIn), 1u);
}

TEST(PassthroughState, RestSendsTheNeutralReportToAPluggedController) {
    VirtualBus v;
    v.apply(command::Report{3, buttons(0x1000, 500)});
    v.run_for(10ms);
    v.apply(command::Rest{3});
    v.run_for(1s);
    EXPECT_EQ(v.submitted, (std::vector<Submitted>{{buttons(0x1000, 500), 0ms}, {PadReport{}, 10ms}}));
}

}  // namespace
}  // namespace quillmarsh::host::gamepad
