#include <gtest/gtest.h>

#include <cmath>

#include "session/display_choice.hpp"

namespace quillmarsh::viewer::session {
namespace {

MonitorInfo display(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::int32_t x, double scale = 1.0) {
    return MonitorInfo{.index = index, .width = w, .height = h, .x = x, .scale = scale};
}

TEST(DisplayChoice, CompositeSizeAndHeightOfAllDisplays) {
    const DisplayChoice all{DisplayChoice::Mode::All, 0};
    struct Case {
        std::vector<MonitorInfo> list;
        std::uint32_t width, height, all_height;
    } cases[] = {
        {{display(0, 1920, 1080, 0), display(1, 1920, 1080, 1920)}, 3840, 1080, 1527},
        {{display(0, 2560, 1440, 0), display(1, 2560, 1440, 2560), display(2, 2560, 1440, 5120)}, 7680, 1440, 1247},
        {{display(0, 3840, 2160, 0)}, 3840, 2160, 2160},
        {{display(0, 3840, 2160, 0, 2.0), display(1, 1920, 1080, 1920)}, 7680, 2160, 1527},
        {{display(0, 1920, 1080, 0), display(1, 1920, 1080, 0)}, 3840, 1080, 1527},  // overlapping: side by side
        {{display(0, 1920, 1080, 0, 0.0), display(1, 1920, 1080, 1920, -1.0)}, 3840, 1080, 1527},
        {{display(0, 1920, 1080, 0, NAN)}, 1920, 1080, 1080},
    };
    for (const auto& c : cases) {
        auto size = composite_display_size(c.list);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->first, c.width);
        EXPECT_EQ(size->second, c.height);
        EXPECT_EQ(cap_stream_resolution(all, c.list), c.all_height);
    }
    EXPECT_FALSE(composite_display_size({}));
    EXPECT_FALSE(cap_stream_resolution(all, {}));
}

TEST(DisplayChoice, HeightOfOneDisplay) {
    const std::vector<MonitorInfo> list{display(3, 1920, 1080, 0), display(5, 2560, 1440, 1920)};
    EXPECT_EQ(cap_stream_resolution({DisplayChoice::Mode::One, 5}, list), 1440u);
    EXPECT_EQ(cap_stream_resolution({DisplayChoice::Mode::One, 9}, list), 1080u);
    EXPECT_EQ(cap_stream_resolution({DisplayChoice::Mode::None, 5}, list), 1080u);
    EXPECT_FALSE(cap_stream_resolution({DisplayChoice::Mode::One, 5}, {}));
}

}  // namespace
}  // namespace quillmarsh::viewer::session
