#include "capture/synthetic_picture.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::host::capture {
namespace {

struct Bgr {
    int blue, green, red;
    bool operator==(const Bgr&) const = default;
};

Bgr at(const std::vector<std::uint8_t>& p, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const auto* q = p.data() + (std::size_t{y} * width + x) * 4;
    return {q[0], q[1], q[2]};
}

TEST(SyntheticPicture, AtTimeZero) {
    const std::uint32_t w = 1920, h = 1080;
    const auto p = draw_synthetic_picture({.width = w, .height = h, .clock_ms = 0});
    ASSERT_EQ(p.size(), std::size_t{w} * h * 4);
    // Row 0 right of the bar code: blue |cos 0| x 90 + 80, green 30.
    EXPECT_EQ(at(p, w, 1000, 0).blue, 170);
    EXPECT_EQ(at(p, w, 1000, 0).green, 30);
    // Column 0 below the bar code: red 40.
    EXPECT_EQ(at(p, w, 0, 500).red, 40);
    // Square: 180 pixels, horizontally centred, top at 0.95 x (H - s).
    const std::uint32_t side = 180, top = static_cast<std::uint32_t>(0.95f * (h - side)), left = (w - side) / 2;
    const struct {
        std::uint32_t x, y;
        bool inside;
    } square[] = {{left, top, true},          {left + side - 1, top + side - 1, true}, {left - 1, top, false},
                  {left + side, top, false},  {left, top - 1, false},                  {left, top + side, false}};
    for (const auto& s : square) EXPECT_EQ(at(p, w, s.x, s.y) == (Bgr{250, 245, 240}), s.inside) << s.x << "," << s.y;
    for (std::uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(p[i * 4 + 3], 255);
}

TEST(SyntheticPicture, BarCodeCells) {
    const struct {
        std::uint32_t width, cell, cells;
    } cases[] = {{1920, 24, 26}, {640, 8, 26}, {40, 4, 10}};
    const std::uint32_t ms = 0xA5C3F0;
    for (const auto& c : cases) {
        const auto p = draw_synthetic_picture({.width = c.width, .height = 60, .clock_ms = ms});
        for (std::uint32_t i = 0; i < c.cells; ++i) {
            const bool white = i == 0 || (i >= 2 && ((ms >> (25 - i)) & 1u));
            const int v = white ? 255 : 0;
            EXPECT_EQ(at(p, c.width, i * c.cell, c.cell - 1), (Bgr{v, v, v})) << c.width << " cell " << i;
            EXPECT_EQ(at(p, c.width, i * c.cell + c.cell - 1, 0), (Bgr{v, v, v})) << c.width << " cell " << i;
        }
        EXPECT_NE(at(p, c.width, 0, c.cell).red, 255) << "the bar is " << c.cell << " rows high";
    }
}

TEST(SyntheticPicture, NoiseOnlyInTheLowerSixthAndSeededByPicture) {
    const SyntheticScene plain{.width = 64, .height = 60, .seconds = 1.5f};
    SyntheticScene noisy = plain;
    noisy.noise = true;
    const auto a = draw_synthetic_picture(plain);
    const auto b = draw_synthetic_picture(noisy);
    noisy.pictures_before = 1;
    const auto c = draw_synthetic_picture(noisy);
    const std::size_t first_noisy = std::size_t{50} * 64 * 4;
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + first_noisy, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + first_noisy, a.end(), b.begin() + first_noisy));
    EXPECT_FALSE(std::equal(b.begin() + first_noisy, b.end(), c.begin() + first_noisy));
}

TEST(SyntheticPicture, DrawnOverAnotherPictureLeavesNothingOfIt) {
    const SyntheticScene later{.width = 64, .height = 60, .seconds = 2.5f, .clock_ms = 1234};
    std::vector<std::uint8_t> reused =
        draw_synthetic_picture({.width = 64, .height = 60, .seconds = 0.5f, .noise = true, .clock_ms = 99});
    draw_synthetic_picture(later, reused);
    EXPECT_EQ(reused, draw_synthetic_picture(later));
}

TEST(SyntheticPicture, SmallerThanTheSquareIsClipped) {
    for (std::uint32_t side : {1u, 2u, 4u, 7u}) {
        const auto p = draw_synthetic_picture({.width = side, .height = side, .seconds = 3.0f});
        EXPECT_EQ(p.size(), std::size_t{side} * side * 4);
    }
}

}  // namespace
}  // namespace quillmarsh::host::capture
