#include "capture_area.hpp"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <limits>
#include <vector>

namespace quillmarsh::priority {
namespace {

struct Case {
    const char* name;
    std::int32_t x, y;
    std::uint32_t w, h, dw, dh;
    bool valid;
};

constexpr auto kMaxI32 = std::numeric_limits<std::int32_t>::max();

TEST(ValidCaptureArea, Table) {
    const Case cases[] = {
        {"plain copy", 0, 0, 1920, 1080, 1920, 1080, true},
        {"scaled down", 0, 0, 1920, 1080, 960, 540, true},
        {"odd dw", 0, 0, 1920, 1080, 961, 540, false},
        {"odd dh", 0, 0, 1920, 1080, 960, 541, false},
        {"dw 1", 0, 0, 1920, 1080, 1, 540, false},
        {"dw 2 is the least", 0, 0, 1920, 1080, 2, 2, true},
        {"dw larger than w", 0, 0, 100, 100, 102, 100, false},
        {"dh larger than h", 0, 0, 100, 100, 100, 102, false},
        {"w 0", 0, 0, 0, 100, 2, 2, false},
        {"h 0", 0, 0, 100, 0, 2, 2, false},
        {"w 16384", 0, 0, 16384, 100, 2, 2, true},
        {"w 16385", 0, 0, 16385, 100, 2, 2, false},
        {"h 16385", 0, 0, 100, 16385, 2, 2, false},
        {"7680 x 4320", 0, 0, 7680, 4320, 7680, 4320, true},
        {"7682 x 4320", 0, 0, 7682, 4320, 7682, 4320, false},
        {"x 2147483647 with w 1", kMaxI32, 0, 1, 100, 2, 2, false},
        {"x 2147483646 with w 2", kMaxI32 - 1, 0, 2, 2, 2, 2, false},
        {"x + w exactly the largest", kMaxI32 - 2, 0, 2, 2, 2, 2, true},
        {"y overflows", 0, kMaxI32, 2, 2, 2, 2, false},
        {"negative x and y", -1920, -200, 1920, 1080, 1920, 1080, true},
        {"most negative x", std::numeric_limits<std::int32_t>::min(), 0, 2, 2, 2, 2, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_capture_area(c.x, c.y, c.w, c.h, c.dw, c.dh), c.valid) << c.name;
    }
}

std::array<std::uint8_t, kScreenRequestSize> request(std::uint32_t magic, std::vector<std::uint32_t> values) {
    std::array<std::uint8_t, kScreenRequestSize> out{};
    values.insert(values.begin(), magic);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
    return out;
}

TEST(ScreenRequest, MagicAndAreaAreChecked) {
    auto accepted = parse_screen_request(request(kScreenRequestMagic, {static_cast<std::uint32_t>(-10), 20, 64, 48, 32, 24}));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->x, -10);
    EXPECT_EQ(accepted->y, 20);
    EXPECT_EQ(accepted->width, 64u);
    EXPECT_EQ(accepted->picture_height, 24u);
    EXPECT_FALSE(parse_screen_request(request(0x32534D51, {0, 0, 64, 48, 32, 24})));
    EXPECT_FALSE(parse_screen_request(request(kScreenRequestMagic, {0, 0, 64, 48, 33, 24})));
}

TEST(ScreenHelperArguments, Table) {
    struct ArgCase {
        std::vector<std::string> arguments;
        bool accepted;
    };
    const ArgCase cases[] = {
        {{"0", "0", "64", "48", "32", "24"}, true},
        {{"-10", "+20", "64", "48", "32", "24"}, true},
        {{"0", "0", "64", "48", "32"}, false},
        {{"0", "0", "64", "48", "32", "x"}, false},
        {{"2147483648", "0", "64", "48", "32", "24"}, false},
        {{"0", "0", "-64", "48", "32", "24"}, false},
        {{"0", "0", "64", "48", "33", "24"}, false},
        {{"0", "0", "64", "48", "32", "24 "}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_screen_helper_arguments(c.arguments).has_value(), c.accepted) << fmt::format("{}", fmt::join(c.arguments, " "));
    }
}

}  // namespace
}  // namespace quillmarsh::priority
