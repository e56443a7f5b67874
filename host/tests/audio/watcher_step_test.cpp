#include <gtest/gtest.h>

#include "audio/watcher_step.hpp"

namespace quillmarsh::host::audio {
namespace {

using namespace std::chrono_literals;
const runtime::Instant t0 = runtime::Instant{} + 24h;

// Runs a pass every second with the given samples; returns the desired output after the last.
struct Passes {
    WatcherState state{.desired = "speakers", .last_metering = t0, .last_report = t0};
    std::optional<std::string> current = "speakers";
    std::optional<std::string> default_id = "speakers";
    runtime::Instant now = t0;

    void pass(const std::vector<MeteringSample>& samples) {
        now += 1s;
        ASSERT_TRUE(metering_due(state, now));
        book_samples(state, now, samples);
        choose_desired(state, now, current, samples, [this] { return default_id; });
    }
    CaptureAction action() const { return capture_action(state, now, true, false, current); }
};

TEST(WatcherStep, MovesToThePlayingOutputAfterTwoPassesAndThreeQuietSeconds) {
    Passes p;
    p.pass({{"speakers", 0.5F}, {"phones", 0}});
    p.pass({{"speakers", 0}, {"phones", 0.5F}});
    p.pass({{"speakers", 0}, {"phones", 0.5F}});
    EXPECT_EQ(p.action(), CaptureAction::Nothing);  // the speakers were heard 2 s ago
    p.pass({{"speakers", 0}, {"phones", 0.5F}});
    EXPECT_EQ(p.state.desired, "phones");
    EXPECT_EQ(p.action(), CaptureAction::Move);
}

TEST(WatcherStep, ChoosesTheLoudestCandidateAndKeepsAPlayingCurrent) {
    Passes p;
    for (int i = 0; i < 2; ++i) p.pass({{"speakers", 0}, {"phones", 0.2F}, {"hdmi", 0.6F}});
    EXPECT_EQ(p.state.desired, "hdmi");
    Passes q;
    for (int i = 0; i < 5; ++i) q.pass({{"speakers", 0.01F}, {"phones", 0.9F}});
    EXPECT_EQ(q.state.desired, "speakers");
    EXPECT_EQ(q.action(), CaptureAction::Nothing);
}

TEST(WatcherStep, ReturnsToTheDefaultAfterTenQuietSeconds) {
    Passes p;
    p.current = "phones";
    p.state.desired = "phones";
    p.pass({{"phones", 0.5F}});
    for (int i = 0; i < 9; ++i) p.pass({{"phones", 0}});
    EXPECT_EQ(p.state.desired, "phones");
    p.pass({{"phones", 0}});
    EXPECT_EQ(p.state.desired, "speakers");
    EXPECT_EQ(p.action(), CaptureAction::Move);
}

TEST(WatcherStep, AFailedMoveWaitsThirtySeconds) {
    Passes p;
    p.pass({{"phones", 0.5F}});
    p.pass({{"phones", 0.5F}});
    ASSERT_EQ(p.state.desired, "phones");
    move_failed(p.state, p.now, "phones", p.current);
    EXPECT_EQ(p.state.desired, "speakers");
    for (int i = 0; i < 29; ++i) {
        p.pass({{"phones", 0.5F}});
        EXPECT_EQ(p.state.desired, "speakers");
    }
    p.pass({{"phones", 0.5F}});
    EXPECT_EQ(p.state.desired, "phones");
}

TEST(WatcherStep, RestartsEverySecondAndWarnsOncePerThirtySeconds) {
    WatcherState s{.last_metering = t0, .last_report = t0};
    struct Case {
        runtime::Duration at;
        std::string text;
        bool warn;
    };
    const std::vector<Case> cases = {
        {0s, "no output device for loopback", true},  {1s, "no output device for loopback", false},
        {29s, "no output device for loopback", false}, {30s, "no output device for loopback", true},
        {31s, "other text", true},                    {32s, "other text", false},
    };
    for (const auto& c : cases) {
        const runtime::Instant now = t0 + c.at;
        EXPECT_EQ(capture_action(s, now, false, false, std::nullopt), CaptureAction::Restart) << c.text;
        EXPECT_EQ(restart_failed(s, now, c.text), c.warn) << c.at.count();
        EXPECT_EQ(capture_action(s, now + 999ms, false, false, std::nullopt), CaptureAction::Nothing);
    }
    restarted(s, "speakers");
    EXPECT_EQ(capture_action(s, t0 + 40s, true, true, "speakers"), CaptureAction::Restart);
}

TEST(WatcherStep, WritesTheMinuteLine) {
    struct Case {
        std::map<std::string, float> peaks;
        std::string text;
    };
    const std::map<std::string, std::string> names = {{"speakers", "Speakers"}};
    const std::vector<Case> cases = {
        {{}, "levels unavailable"},
        {{{"speakers", 0.5F}, {"phones", 0.0F}}, "Speakers -6 dBFS, phones silent"},
        {{{"speakers", std::numeric_limits<float>::quiet_NaN()}}, "Speakers silent"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_output_levels(c.peaks, names), c.text);
}

}  // namespace
}  // namespace quillmarsh::host::audio
