#include "display/monitors.hpp"

#include <gtest/gtest.h>

#include "display/simulated_machine.hpp"

namespace quillmarsh::host::display {
namespace {

using testing::Monitor;
using testing::ScopedMachine;

TEST(Monitors, DisplayNumbers) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"\\\\.\\DISPLAY12", 12}, {"\\\\.\\DISPLAY", 0},        {"\\\\.\\DISPLAY+3", 3},
        {"\\\\.\\DISPLAYx", 0},   {"\\\\.\\DISPLAY99999999999", 0}, {"\\\\.\\DISPLAY\\\\.\\DISPLAY4", 4},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(display_number_of(name), number) << name;
}

TEST(Monitors, PrimaryFirstThenPositionThenNumber) {
    ScopedMachine machine({{"\\\\.\\DISPLAY3", 1920, 0, 1920, 1080},
                           {"\\\\.\\DISPLAY1", 0, 0, 2560, 1440, true},
                           {"\\\\.\\DISPLAY2", -3840, 0, 1920, 1080},
                           {"\\\\.\\DISPLAY5", -1920, 0, 1920, 1080},
                           {"\\\\.\\DISPLAY4", -1920, 0, 1920, 1080}});
    auto ordered = list_monitors_ordered();
    ASSERT_TRUE(ordered);
    std::vector<std::uint32_t> numbers;
    for (const auto& m : *ordered) numbers.push_back(m.entry.display_number);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 4, 5, 3}));
    EXPECT_EQ(enumerate_monitors().front().display_number, 3u) << "enumeration keeps the machine's order";
}

TEST(Monitors, UnreadableModeKeepsTheMonitorRectangle) {
    testing::displays::SimulatedDisplays machine;
    machine.monitors.push_back(testing::simulated({"\\\\.\\DISPLAY1", 10, 20, 800, 600, true}));
    machine.monitors[0].mode_unreadable = true;
    machine.monitors.push_back(testing::simulated({"\\\\.\\DISPLAY2", 0, 0, 800, 600}));
    machine.monitors[1].info_unreadable = true;
    ScopedMachine scoped(std::move(machine));
    const auto entries = enumerate_monitors();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (MonitorEntry{1, 10, 20, 800, 600, true}));
}

TEST(Monitors, FindDisplay) {
    ScopedMachine machine({{"\\\\.\\DISPLAY2", 1920, 0, 1920, 1080}, {"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, true}});
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "\\\\.\\DISPLAY1"}, {1, "\\\\.\\DISPLAY2"}, {2, "\\\\.\\DISPLAY1"}, {0xFFFFFFFF, "\\\\.\\DISPLAY1"}};
    for (const auto& [index, device] : cases) {
        auto found = find_display(index);
        ASSERT_TRUE(found) << index;
        EXPECT_EQ(*found, device) << index;
    }
}

TEST(Monitors, FindDisplayWithoutDisplays) {
    {
        ScopedMachine machine(std::vector<Monitor>{});
        EXPECT_EQ(find_display(0).error().message(), "Display unavailable");
    }
    testing::displays::SimulatedDisplays failing;
    failing.enumeration_fails = true;
    ScopedMachine machine(std::move(failing));
    EXPECT_EQ(find_display(0).error().message(), "Display unavailable");
    EXPECT_TRUE(enumerate_monitors().empty());
    EXPECT_FALSE(list_monitors_ordered());
}

}  // namespace
}  // namespace quillmarsh::host::display
