#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "handle/easing.hpp"
#include "handle/handle_image.hpp"
#include "handle/handle_store.hpp"

namespace quillmarsh::viewer::handle {
namespace {

using namespace std::chrono_literals;

std::array<int, 4> pixel(const HandleImage& image, std::uint32_t i, std::uint32_t j) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(j) * image.width + i) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(HandleImage, SizesFollowExpandAndScale) {
    struct Case {
        double expand, scale;
        std::uint32_t width, height;
    };
    for (const Case& c : {Case{0, 1, 47, 24}, Case{1, 1, 55, 28}, Case{0, 0.2, 24, 12}, Case{0, 9, 188, 96}, Case{1, 4, 220, 112}}) {
        const HandleImage image = render_handle_image({.expand = c.expand, .scale = c.scale});
        EXPECT_EQ(image.width, c.width) << c.expand << " " << c.scale;
        EXPECT_EQ(image.height, c.height) << c.expand << " " << c.scale;
        EXPECT_EQ(image.pixels.size(), std::size_t{c.width} * c.height * 4);
    }
}

TEST(HandleImage, DotCentreIsItsColourScaledByExpand) {
    const HandleImage full = render_handle_image({.expand = 1, .dot = 1});
    EXPECT_EQ(pixel(full, 38, 14), (std::array<int, 4>{146, 212, 0, 255}));
    const HandleImage rest = render_handle_image({.expand = 0, .dot = 1});
    EXPECT_EQ(pixel(rest, 32, 12), (std::array<int, 4>{110, 159, 0, 191}));
}

TEST(HandleImage, ProgressLineSpansItsShareOfTheWidth) {
    const HandleImage none = render_handle_image({.bar = 0, .bar_red = 255});
    const HandleImage line = render_handle_image({.expand = 1, .bar = 1, .bar_red = 255, .bar_green = 0, .bar_blue = 0});
    // Rows 3..5 from the free (top) side: centres 3.5 and 4.5, two rows at scale 1.
    int red_rows = 0;
    for (std::uint32_t j = 0; j < line.height; ++j)
        if (pixel(line, line.width / 2, j) == std::array<int, 4>{0, 0, 255, 255}) ++red_rows;
    EXPECT_EQ(red_rows, 2);
    int red_columns = 0;
    for (std::uint32_t i = 0; i < line.width; ++i)
        if (pixel(line, i, 4) == std::array<int, 4>{0, 0, 255, 255}) ++red_columns;
    EXPECT_NEAR(red_columns, 0.56 * line.width, 1.0);
    for (std::uint32_t j = 0; j < none.height; ++j) EXPECT_NE(pixel(none, none.width / 2, j)[2], 255);
}

TEST(HandleImage, EdgeSideHasSquareCornersAndNoRim) {
    const HandleImage standing = render_handle_image({.expand = 1});
    const std::uint32_t w = standing.width, h = standing.height;
    // Bottom corners are square and filled, top corners are round and empty.
    EXPECT_GT(pixel(standing, 0, h - 1)[3], 0);
    EXPECT_EQ(pixel(standing, 0, 0)[3], 0);
    // The rim lightens the side columns except on the bottom row.
    EXPECT_GT(pixel(standing, 0, h / 2)[0], pixel(standing, 0, h - 1)[0]);
    const HandleImage hanging = render_handle_image({.expand = 1, .top_edge = true});
    EXPECT_GT(pixel(hanging, w - 1, 0)[3], 0);
    EXPECT_EQ(pixel(hanging, w - 1, h - 1)[3], 0);
}

TEST(HandleImage, DistanceToPolyline) {
    const std::array<Point, 3> line{Point{0, 0}, Point{10, 0}, Point{10, 10}};
    EXPECT_DOUBLE_EQ(distance_to_polyline(line, {5, 3}, 100), 3);
    EXPECT_DOUBLE_EQ(distance_to_polyline(line, {5, 3}, 1), 1);
    EXPECT_DOUBLE_EQ(distance_to_polyline(line, {13, 14}, NAN), 5);
    const std::array<Point, 2> dot{Point{1, 1}, Point{1, 1}};
    EXPECT_DOUBLE_EQ(distance_to_polyline(dot, {4, 5}, 100), 5);
    EXPECT_DOUBLE_EQ(distance_to_polyline(std::span(line).first(1), {4, 5}, 7), 7);
}

TEST(HandleStore, PlacesClearsAndRaisesTheGeneration) {
    HandleStore store;
    store.set_handle_image(HandleRequest{.x = 10.6, .y = -3.2, .style = {}});
    EXPECT_EQ(store.generation(), 1u);
    auto placed = store.snapshot();
    EXPECT_EQ(placed.rect, (HandleRect{11, -3, 58, 21}));
    ASSERT_TRUE(placed.image);
    store.set_handle_image(std::nullopt);
    EXPECT_EQ(store.generation(), 2u);
    auto cleared = store.snapshot();
    EXPECT_EQ(cleared.rect, HandleRect{});
    EXPECT_FALSE(cleared.image);
}

TEST(HandleStore, SidesSaturateNearTheLimits) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(handle_rect(2147483640.0, 1e12, 47, 24), (HandleRect{2147483640, kMax, kMax, kMax}));
    EXPECT_EQ(handle_rect(-1e12, NAN, 47, 24), (HandleRect{kMin, 0, kMin + 47, 24}));
}

TEST(Easing, CurvePoints) {
    EXPECT_NEAR(solve_cubic_bezier(0.2), 0.5, 1e-4);
    EXPECT_NEAR(solve_cubic_bezier(0), 0, 1e-6);
}

TEST(Easing, HidingAfterAFullReveal) {
    const auto start = Instant{} + 10s;
    RevealAnimation anim;
    auto first = ease_toggle_animation(anim, true, 1.0, true, start);
    EXPECT_EQ(first.value, 1);
    EXPECT_FALSE(first.running);
    double previous = 1;
    for (auto at : {0ms, 50ms, 100ms, 119ms, 120ms, 199ms, 200ms}) {
        auto step = ease_toggle_animation(anim, false, 0, false, start + 1s + at);
        EXPECT_LE(step.value, previous) << at.count();
        previous = step.value;
        EXPECT_EQ(step.running, at < 200ms) << at.count();
        if (at >= 120ms) EXPECT_EQ(step.extra, 0) << at.count();
        if (at == 0ms) EXPECT_NEAR(step.extra, 1, 1e-6);
    }
    EXPECT_EQ(previous, 0);
    auto mid = RevealAnimation{.target = true, .start = start, .from_value = 0, .value = 0};
    EXPECT_NEAR(ease_toggle_animation(mid, true, 0.5, false, start + 100ms).value, solve_cubic_bezier(0.5), 1e-12);
}

}  // namespace
}  // namespace quillmarsh::viewer::handle
