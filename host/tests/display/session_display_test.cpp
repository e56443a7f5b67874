#include "display/session_display.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "display/display_index.hpp"
#include "display/simulated_machine.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::display {
namespace {

namespace displays = platform::displays;

displays::DeviceMode mode(std::uint32_t w, std::uint32_t h, std::uint32_t hz = 60) {
    return {.width = w, .height = h, .frequency = hz};
}

struct Machine {
    testing::ScopedMachine scoped;
    explicit Machine(std::vector<displays::DeviceMode> modes, displays::DeviceMode current = mode(1920, 1080),
                     std::vector<int> results = {})
        : scoped([&] {
              displays::SimulatedDisplays m;
              m.monitors.push_back({.device_name = "\\\\.\\DISPLAY1", .current = current, .primary = true, .modes = modes});
              m.change_results = std::move(results);
              return m;
          }()) {}
};

displays::DeviceMode current_mode() { return *displays::current_display_mode("\\\\.\\DISPLAY1"); }

class SessionDisplays : public ::testing::Test {
protected:
    SessionDisplay display;
    log::Capture logs;
    void SetUp() override {
        display.state.window_places.shared->sleep = [](std::chrono::milliseconds) {};
    }
};

TEST(DisplayModeScores, TheExamples) {
    const struct {
        const char* name;
        std::vector<DisplayMode> candidates;
        std::uint32_t width, height, limit;
        double refresh;
        DisplayMode expected;
    } cases[] = {
        {"retina viewer", {{32, 2560, 1600, 60}, {32, 3840, 2160, 60}}, 2560, 1600, 2160, 60, {32, 2560, 1600, 60}},
        {"height limit 1080", {{32, 1680, 1050, 60}, {32, 1920, 1080, 60}, {32, 1920, 1200, 60}}, 2560, 1600, 1080, 60,
         {32, 1680, 1050, 60}},
        {"60 Hz beats 30 Hz", {{32, 1920, 1080, 30}, {32, 1920, 1080, 60}}, 1920, 1080, 1080, 30, {32, 1920, 1080, 60}},
        {"ties keep the list order", {{32, 1920, 1080, 60}, {32, 1920, 1080, 61}}, 1920, 1080, 1080, 60.5,
         {32, 1920, 1080, 60}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(best_mode(c.candidates, c.width, c.height, c.limit, c.refresh), c.expected) << c.name;
    }
    EXPECT_NEAR(mode_score({32, 1680, 1050, 60}, 1728, 1080, 60), 0.056, 0.001);
    EXPECT_NEAR(mode_score({32, 1920, 1080, 60}, 1728, 1080, 60), 0.527, 0.001);
    EXPECT_NEAR(mode_score({32, 3840, 2160, 60}, 2560, 1600, 60), 1.73, 0.01);
    EXPECT_FALSE(best_mode({{32, 600, 400, 60}, {32, 1920, 1200, 60}}, 1920, 1200, 1080, 60));
}

TEST(DisplayModeScores, ViewerPixelsSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double scale;
        std::uint32_t w, h, pw, ph;
    } cases[] = {{2.0, 1280, 800, 2560, 1600}, {1.5, 3, 3, 5, 5},  {0.0, 1280, 800, 1280, 800},
                 {nan, 1280, 800, 1280, 800},  {-2, 1280, 800, 1280, 800}, {1e300, 1280, 800, 4294967295u, 4294967295u}};
    for (const auto& c : cases) EXPECT_EQ(viewer_pixels(c.scale, c.w, c.h), (std::pair{c.pw, c.ph})) << c.scale;
}

TEST_F(SessionDisplays, MatchAtStartAppliesAndTheSessionEndRestores) {
    Machine machine({mode(1920, 1080), mode(2560, 1600), mode(3840, 2160)});
    auto matched = match_screen_at_start(display, {.width = 1280, .height = 800, .scale = 2.0}, 0, 2160, 60);
    ASSERT_TRUE(matched.result) << matched.result.error().chain_text();
    EXPECT_EQ(*matched.result, "physical display mode 2560x1600 @ 60 Hz");
    EXPECT_TRUE(matched.changed);
    EXPECT_TRUE(logs.contains("virtual display unavailable (Virtual displays are not available on this host); "
                              "switching the physical display instead"));
    EXPECT_EQ(current_mode().width, 2560u);
    {
        std::lock_guard lock(display.mutex);
        restore_session_display(display.state);
    }
    EXPECT_EQ(current_mode().width, 1920u);
    auto again = match_screen_at_start(display, {.width = 1280, .height = 800, .scale = 2.0}, 0, 2160, 60);
    EXPECT_EQ(again.result.error().message(), "The session has ended");
}

TEST_F(SessionDisplays, AlreadyMatchingAndShapeRefusals) {
    Machine machine({mode(1920, 1080), mode(2560, 1440)});
    auto same = match_screen_at_start(display, {.width = 1920, .height = 1080, .scale = 1.0}, 0, 1080, 60);
    EXPECT_EQ(*same.result, "the display's own mode (1920x1080 already matches)");
    EXPECT_FALSE(same.changed);
    std::lock_guard lock(display.mutex);
    display.state.viewer = ViewerScreen{1.0, 1680, 1050, 60, 0, 2160, 60};
    auto shape = match_viewer_screen(display.state, 0);
    EXPECT_EQ(*shape, "the display's own mode (none has the viewer's shape)");
    EXPECT_EQ(displays::simulated_displays().changes_made, 0u);
    EXPECT_EQ(*match_viewer_screen(display.state, kAllDisplays), "every display's own mode (all displays are shown)");
    EXPECT_EQ(match_display_to_viewer(display.state, kAllDisplays, 1920, 1080, 1080).error().message(),
              "Desktop layout matching is not available while all displays are shown");
    EXPECT_EQ(match_display_to_viewer(display.state, 0, 200, 1080, 1080).error().message(), "Invalid viewer dimensions");
}

TEST_F(SessionDisplays, RefusalsCarryTheirCodes) {
    Machine machine({mode(1920, 1080), mode(1280, 720)}, mode(1920, 1080), {displays::kDispChangeBadMode});
    std::lock_guard lock(display.mutex);
    auto refused = match_display_to_viewer(display.state, 0, 1280, 720, 1080);
    EXPECT_EQ(refused.error().message(), "This display rejected the requested resolution (-2)");
    EXPECT_FALSE(display.state.change);
    auto applied = match_display_to_viewer(display.state, 0, 1280, 720, 1080);
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(display.state.change_counter, 1u);
}

TEST_F(SessionDisplays, OutsideChangeDropsTheRecordWithoutRestoring) {
    Machine machine({mode(1920, 1080), mode(1280, 720), mode(1680, 1050)});
    std::lock_guard lock(display.mutex);
    ASSERT_TRUE(match_display_to_viewer(display.state, 0, 1280, 720, 1080));
    displays::change_mode_outside("\\\\.\\DISPLAY1", mode(1680, 1050));
    ASSERT_TRUE(restore_display_mode(display.state));
    EXPECT_EQ(current_mode().width, 1680u) << "someone else's mode is left alone";
}

TEST_F(SessionDisplays, RefusedRestoreAtSessionEndIsRetriedOnce) {
    Machine machine({mode(1920, 1080), mode(1280, 720)});
    std::lock_guard lock(display.mutex);
    ASSERT_TRUE(match_display_to_viewer(display.state, 0, 1280, 720, 1080));
    auto sim = displays::simulated_displays();
    sim.change_results = {displays::kDispChangeFailed};
    displays::simulate_displays(sim);
    restore_session_display(display.state);
    EXPECT_EQ(current_mode().width, 1920u);
    EXPECT_FALSE(logs.contains("could not restore session display"));

    ASSERT_FALSE(match_display_to_viewer(display.state, 0, 1280, 720, 1080)) << "ended";
    display.state.ended = false;
    ASSERT_TRUE(match_display_to_viewer(display.state, 0, 1280, 720, 1080));
    sim = displays::simulated_displays();
    sim.change_results = {displays::kDispChangeFailed, displays::kDispChangeFailed};
    displays::simulate_displays(sim);
    restore_session_display(display.state);
    EXPECT_TRUE(logs.contains("could not restore session display: Windows could not restore the display mode (-1)"));
}

}  // namespace
}  // namespace quillmarsh::host::display
