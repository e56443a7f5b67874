#include "session/stream_displays.hpp"

#include <gtest/gtest.h>

#include "display/display_index.hpp"
#include "support/simulated_displays.hpp"

namespace quillmarsh::host::session {
namespace {

using testing::simulated_display;
using input::CaptureMode;

// The primary second, a third display numbered 7.
std::vector<ports::MonitorInfo> three_displays() {
    auto third = simulated_display(2, 3840, false);
    third.number = 7;
    third.width = 2560;
    return {simulated_display(0, 0, false), simulated_display(1, 1920, true), third};
}

TEST(StreamDisplays, SourceAndInputTarget) {
    const struct {
        std::uint32_t index;
        std::optional<std::uint32_t> source;  // its index
        InputTarget target;
    } cases[] = {
        {0, 0, {CaptureMode::OneDisplay, 1}},
        {2, 2, {CaptureMode::OneDisplay, 7}},
        {5, 1, {CaptureMode::None, 0}},  // gone: the primary is streamed, the pointer uses the primary
        {display::kAllDisplays, std::nullopt, {CaptureMode::AllDisplays, 0}},
    };
    for (const auto& c : cases) {
        const auto source = source_display(three_displays(), c.index);
        EXPECT_EQ(source ? std::optional(source->index) : std::nullopt, c.source) << c.index;
        EXPECT_EQ(input_target(three_displays(), c.index), c.target) << c.index;
    }
    EXPECT_FALSE(source_display({}, 0));
    EXPECT_EQ(input_target({}, 0), InputTarget{});
}

TEST(StreamDisplays, PlannedSizes) {
    const struct {
        std::uint32_t width, height, limit;
        PlannedSize size;
    } cases[] = {
        {1920, 1080, 1080, {1920, 1080}},
        {1920, 1080, 720, {1280, 720}},
        {2560, 1600, 1080, {1728, 1080}},
        {1366, 768, 721, {1282, 720}},  // 1282.2 rounds to 1282; 721 lines become 720
        {1281, 721, 2160, {1280, 720}},
    };
    for (const auto& c : cases) EXPECT_EQ(planned_size(c.width, c.height, c.limit), c.size) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace quillmarsh::host::session
