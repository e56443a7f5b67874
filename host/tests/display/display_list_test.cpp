#include "display/display_list.hpp"

#include "display/host_displays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/simulated_machine.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::display {
namespace {

using testing::ScopedMachine;

TEST(DisplayList, NamesPositionsAndOrder) {
    ScopedMachine machine({{"\\\\.\\DISPLAY2", 1920, 0, 1920, 1080, false, std::nullopt},
                           {"\\\\.\\DISPLAY1", 0, 0, 2560, 1440, true, "DELL U2720Q"},
                           {"\\\\.\\DISPLAY3", -1280, 0, 1280, 1024, false, ""}});
    auto list = list_displays();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name, "DELL U2720Q");
    EXPECT_TRUE((*list)[0].primary);
    EXPECT_EQ((*list)[1].name, "");
    EXPECT_EQ((*list)[1].x, -1280);
    EXPECT_EQ((*list)[2].name, "Display 3");
    EXPECT_EQ((*list)[2].number, 2u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ((*list)[i].index, i);
    EXPECT_EQ(primary_display_size(), (std::pair<std::uint32_t, std::uint32_t>{2560, 1440}));
}

// What the status command and the session's monitor list read keeps each display's number.
TEST(DisplayList, TheHostsDisplayPortKeepsTheDisplayNumbers) {
    ScopedMachine machine({{"\\\\.\\DISPLAY2", 1920, 0, 1920, 1080, false, std::nullopt},
                           {"\\\\.\\DISPLAY1", 0, 0, 2560, 1440, true, "DELL U2720Q"}});
    auto list = host_displays().list_displays();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    auto direct = list_displays();
    ASSERT_TRUE(direct);
    for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i].number, (*direct)[i].number) << i;
    EXPECT_NE((*list)[0].number, (*list)[1].number);
}

TEST(DisplayList, SyntheticAndFallbacks) {
    {
        ScopedMachine machine(std::vector<testing::Monitor>{});
        EXPECT_EQ(primary_display_size(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    }
    host::testing::ScopedEnv synthetic("QUILLMARSH_SYNTHETIC", "");
    ScopedMachine machine({{"\\\\.\\DISPLAY1", 0, 0, 2560, 1440, true}, {"\\\\.\\DISPLAY2", 2560, 0, 2560, 1440}});
    auto list = list_displays();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].name, "Synthetic display");
    EXPECT_EQ(primary_display_size(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    EXPECT_FALSE(all_displays_bounds({{0, "a", 1920, 1080, 0, 0}, {1, "b", 1920, 1080, 1920, 0}}));
}

records::MonitorInfo at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale = 1.0) {
    return {.width = w, .height = h, .x = x, .y = y, .scale = scale};
}

TEST(DisplayList, AllDisplaysBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<records::MonitorInfo> displays;
        bool expected;
    } cases[] = {
        {"one display", {at(0, 0, 1920, 1080)}, false},
        {"side by side", {at(0, 0, 1920, 1080), at(1920, 0, 1920, 1080)}, true},
        {"third far right", {at(0, 0, 1920, 1080), at(1920, 0, 1920, 1080), at(8000, 0, 1920, 1080)}, false},
        {"8192 wide", {at(0, 0, 4096, 1080), at(4096, 0, 4096, 1080)}, true},
        {"8193 wide", {at(0, 0, 4096, 1080), at(4097, 0, 4096, 1080)}, false},
        {"scale halves points", {at(0, 0, 8192, 1080, 2.0), at(4096, 0, 8192, 1080, 2.0)}, true},
        {"zero scale counts as 1", {at(0, 0, 4096, 1080, 0.0), at(4096, 0, 4097, 1080, 0.0)}, false},
        {"nan scale counts as 1", {at(0, 0, 1920, 1080, nan), at(1920, 0, 1920, 1080, -1.0)}, true},
        {"infinite scale counts as 1", {at(0, 0, 1920, 1080, inf), at(1920, 0, 1920, 1080, inf)}, true},
        {"tiny scale saturates", {at(0, 0, 1920, 1080, 1e-300), at(1920, 0, 1920, 1080)}, false},
        {"empty displays skipped", {at(0, 0, 0, 1080), at(1920, 0, 1920, 0)}, false},
        {"one left after skipping", {at(0, 0, 1920, 1080), at(5000, 0, 0, 0)}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(all_displays_bounds(c.displays), c.expected) << c.name;
}

}  // namespace
}  // namespace quillmarsh::host::display
