#include "display/window_places.hpp"

#include <gtest/gtest.h>

#include "display/simulated_machine.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::display {
namespace {

namespace windows = platform::windows;

TEST(WindowPlaces, ProportionalPlacement) {
    const struct {
        const char* name;
        WindowPlace r;
        Rect m;
        Rect expected;
    } cases[] = {
        {"shrunk display, window found elsewhere",
         {"d", {0, 0, 3840, 2160}, {1420, 680, 2420, 1480}}, {0, 0, 1280, 720}, {140, 0, 1140, 720}},
        {"larger than the display fills it", {"d", {0, 0, 1920, 1080}, {-10, -10, 3000, 2000}}, {0, 0, 1280, 720},
         {0, 0, 1280, 720}},
        {"same size keeps its place", {"d", {0, 0, 1920, 1080}, {100, 100, 500, 400}}, {0, 0, 1920, 1080},
         {100, 100, 500, 400}},
        {"empty display rectangle", {"d", {0, 0, 0, 0}, {10, 10, 20, 20}}, {0, 0, 100, 100}, {90, 90, 100, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(proportional_place(c.r, c.m), c.expected) << c.name;
}

class Keeper : public ::testing::Test {
protected:
    testing::ScopedMachine machine{
        {{"\\\\.\\DISPLAY1", 0, 0, 3840, 2160, true}, {"\\\\.\\DISPLAY2", 3840, 0, 1920, 1080}}};
    WindowPlaces places;
    log::Capture logs;

    void SetUp() override { places.shared->sleep = [](std::chrono::milliseconds) {}; }
    void TearDown() override { windows::simulate_windows({}); }

    void keep(const WindowSnapshot& snapshot) {
        const auto generation = places.shared->generation.fetch_add(1) + 1;
        window_places_thread(generation, snapshot, places.first, places.shared);
    }
    static Rect rect_of(WindowHandle window) { return windows::window_info(window)->rect; }
};

TEST_F(Keeper, WindowsReturnToTheirDisplay) {
    windows::simulate_windows({
        {1, {.class_name = "Game", .rect = {0, 0, 3840, 2160}}},                   // borderless full screen
        {2, {.maximised = true, .class_name = "Editor", .rect = {-8, -8, 3848, 2168}}},
        {3, {.tool_window = true, .class_name = "Palette", .rect = {3000, 100, 3500, 400}}},
        {4, {.class_name = "Shell_TrayWnd", .rect = {0, 2100, 3840, 2160}}},
        {5, {.minimised = true, .class_name = "Mail", .rect = {100, 100, 600, 600}}},
    });
    auto snapshot = snapshot_window_places(places);
    EXPECT_EQ(snapshot.size(), 2u) << "tool windows, the taskbar and minimised windows are not recorded";
    platform::displays::change_mode_outside("\\\\.\\DISPLAY1", {.width = 2560, .height = 1600});
    // The system pushed the maximised window onto the other display.
    windows::set_window_pos(2, {3832, -8, 5768, 1088});
    keep(snapshot);
    EXPECT_EQ(rect_of(1), (Rect{0, 0, 2560, 1600}));
    EXPECT_EQ(rect_of(2), (Rect{-8, -8, 2568, 1608}));
    EXPECT_EQ(rect_of(3), (Rect{3000, 100, 3500, 400}));
    EXPECT_TRUE(logs.contains("display mode change: put 2 window(s) back on their display"));
}

TEST_F(Keeper, UntouchedWindowReturnsToItsFirstPlaceAfterTheRestore) {
    windows::simulate_windows({{7, {.class_name = "Notes", .rect = {2000, 1000, 3000, 1800}}}});
    auto before_change = snapshot_window_places(places);
    platform::displays::change_mode_outside("\\\\.\\DISPLAY1", {.width = 1280, .height = 720});
    windows::set_window_pos(7, {3900, 100, 4900, 900});  // moved off by the system
    keep(before_change);
    const Rect after_change = rect_of(7);
    EXPECT_EQ(after_change.right - after_change.left, 1000);
    EXPECT_LE(after_change.bottom, 720);
    places.last_at = runtime::now() - std::chrono::seconds(5);  // the restore comes later
    auto before_restore = snapshot_window_places(places);
    EXPECT_TRUE(before_restore.at(7).kept);
    platform::displays::change_mode_outside("\\\\.\\DISPLAY1", {.width = 3840, .height = 2160});
    keep(before_restore);
    EXPECT_EQ(rect_of(7), (Rect{2000, 1000, 3000, 1800}));
}

TEST_F(Keeper, ANewerKeeperStopsTheOlderOne) {
    windows::simulate_windows({{1, {.class_name = "Game", .rect = {0, 0, 3840, 2160}}}});
    auto snapshot = snapshot_window_places(places);
    platform::displays::change_mode_outside("\\\\.\\DISPLAY1", {.width = 2560, .height = 1600});
    places.shared->sleep = [&](std::chrono::milliseconds) { places.shared->generation.fetch_add(1); };
    keep(snapshot);
    EXPECT_EQ(rect_of(1), (Rect{0, 0, 3840, 2160}));
    EXPECT_TRUE(places.shared->placed.empty());
}

}  // namespace
}  // namespace quillmarsh::host::display
