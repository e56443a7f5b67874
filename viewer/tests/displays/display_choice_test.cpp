#include "displays/display_choice.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::displays {
namespace {

MonitorInfo display(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y = 0,
                    double scale = 1.0, std::string name = "") {
    MonitorInfo m;
    m.index = index;
    m.name = std::move(name);
    m.width = w;
    m.height = h;
    m.x = x;
    m.y = y;
    m.scale = scale;
    return m;
}

using Size = std::pair<std::uint32_t, std::uint32_t>;

struct CompositeCase {
    const char* name;
    std::vector<MonitorInfo> list;
    Size size;
    std::uint32_t all_height;
    friend void PrintTo(const CompositeCase& c, std::ostream* os) { *os << c.name; }
};

class CompositeTable : public ::testing::TestWithParam<CompositeCase> {};

TEST_P(CompositeTable, SizeAndHeightOfAllDisplays) {
    const auto& c = GetParam();
    EXPECT_EQ(composite_display_size(c.list), c.size);
    EXPECT_EQ(cap_stream_resolution(DisplayChoice::all(), c.list), c.all_height);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, CompositeTable,
    ::testing::Values(
        CompositeCase{"two_full_hd", {display(0, 1920, 1080, 0), display(1, 1920, 1080, 1920)}, {3840, 1080}, 1527},
        CompositeCase{"three_qhd",
                      {display(0, 2560, 1440, 0), display(1, 2560, 1440, 2560), display(2, 2560, 1440, 5120)},
                      {7680, 1440},
                      1247},
        CompositeCase{"one_4k", {display(0, 3840, 2160, 0)}, {3840, 2160}, 2160},
        CompositeCase{"scaled_beside_plain", {display(0, 3840, 2160, 0, 0, 2.0), display(1, 1920, 1080, 1920)},
                      {7680, 2160}, 1527},
        CompositeCase{"overlapping_side_by_side", {display(0, 1920, 1080, 0), display(1, 1920, 1080, 0)}, {3840, 1080}, 1527},
        CompositeCase{"zero_scale_counts_as_one", {display(0, 1920, 1080, 0, 0, 0.0)}, {1920, 1080}, 1080},
        CompositeCase{"negative_scale_counts_as_one", {display(0, 1920, 1080, 0, 0, -2.0)}, {1920, 1080}, 1080},
        CompositeCase{"nan_scale_counts_as_one", {display(0, 1920, 1080, 0, 0, std::nan(""))}, {1920, 1080}, 1080}));

TEST(DisplayChoice, EmptyListHasNoSizeOrHeight) {
    EXPECT_EQ(composite_display_size({}), std::nullopt);
    EXPECT_EQ(cap_stream_resolution(DisplayChoice::one(0), {}), std::nullopt);
    EXPECT_EQ(cap_stream_resolution(DisplayChoice::all(), {}), std::nullopt);
}

TEST(DisplayChoice, HeightOfOneDisplayFallsBackToTheFirst) {
    const std::vector<MonitorInfo> list{display(3, 1920, 1080, 0), display(5, 2560, 1440, 1920)};
    EXPECT_EQ(cap_stream_resolution(DisplayChoice::one(5), list), 1440u);
    EXPECT_EQ(cap_stream_resolution(DisplayChoice::one(9), list), 1080u);
    EXPECT_EQ(cap_stream_resolution(DisplayChoice::none(), list), 1080u);
}

TEST(DisplayChoice, CyclesThroughDisplaysThenAll) {
    const std::vector<MonitorInfo> list{display(3, 1920, 1080, 0), display(5, 1920, 1080, 1920)};
    EXPECT_EQ(next_display_choice(DisplayChoice::one(3), list, true), DisplayChoice::one(5));
    EXPECT_EQ(next_display_choice(DisplayChoice::one(5), list, true), DisplayChoice::all());
    EXPECT_EQ(next_display_choice(DisplayChoice::all(), list, true), DisplayChoice::one(3));
    EXPECT_EQ(next_display_choice(DisplayChoice::one(7), list, true), DisplayChoice::one(5));
    EXPECT_EQ(next_display_choice(DisplayChoice::none(), list, true), DisplayChoice::one(5));
    EXPECT_EQ(next_display_choice(DisplayChoice::one(5), list, false), DisplayChoice::one(3));
    EXPECT_EQ(next_display_choice(DisplayChoice::one(3), {display(3, 1920, 1080, 0)}, true), DisplayChoice::none());
    // A composite beyond 8192 pixels is not offered.
    const std::vector<MonitorInfo> wide{display(0, 7680, 4320, 0), display(1, 7680, 4320, 7680)};
    EXPECT_EQ(next_display_choice(DisplayChoice::one(1), wide, true), DisplayChoice::one(0));
}

TEST(DisplayChoice, Labels) {
    const std::vector<MonitorInfo> list{display(0, 1920, 1080, 0), display(4, 1920, 1080, 1920, 0, 1.0, "Studio")};
    EXPECT_EQ(display_name(DisplayChoice::one(4), list), "Display 2 · Studio");
    EXPECT_EQ(display_name(DisplayChoice::all(), list), "all displays");
    EXPECT_EQ(display_name(DisplayChoice::none(0), list), "Display 1");
    EXPECT_EQ(display_name(DisplayChoice::one(8), list), "Display 9");
    const std::vector<MonitorInfo> plain{display(0, 1920, 1080, 0), display(4, 1920, 1080, 1920, 0, 1.0, "Display 2")};
    EXPECT_EQ(display_name(DisplayChoice::one(4), plain), "Display 2");
}

TEST(DisplayChoice, ReadsSettingsValues) {
    struct Case {
        const char* text;
        std::optional<DisplayChoice> choice;
    };
    const Case cases[] = {
        {R"("all")", DisplayChoice::all()},  {"2", DisplayChoice::one(2)}, {"4294967295", DisplayChoice::one(4294967295u)},
        {R"("ALL")", std::nullopt},          {"-1", std::nullopt},         {"1.5", std::nullopt},
        {"4294967296", std::nullopt},        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = json::parse(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(parse_display_choice(*value), c.choice) << c.text;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::displays
