#include "cursor/cursor_shape.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "quillmarsh/platform/cursor.hpp"

namespace quillmarsh::host::cursor {
namespace {

namespace pc = platform::cursor;

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Decoded decode(const std::vector<std::uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGBA;
    Decoded out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr));
    return out;
}

pc::Bitmap bitmap(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
    pc::Bitmap b{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) b.pixels.insert(b.pixels.end(), bgra.begin(), bgra.end());
    return b;
}

class CursorShapes : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(pc::live_bitmaps(), 0u) << "every bitmap is deleted in the same call";
        pc::simulate_cursor(std::nullopt);
    }
    pc::SimulatedCursor cursor{.info = pc::CursorInfo{77, true}, .hot_x = 1, .hot_y = 2};
};

TEST_F(CursorShapes, ColourWithAlphaMaskAndMonochrome) {
    auto half_mask = bitmap(2, 1, {0, 0, 0, 0});
    half_mask.pixels[4] = 0xFF;  // the second pixel is transparent
    auto mono = bitmap(2, 4, {0, 0, 0, 0});
    // AND rows (0, 1), XOR rows (2, 3): pixel 0 AND 0 XOR 0, 1 AND 0 XOR 1, 2 AND 1 XOR 0, 3 AND 1 XOR 1.
    const std::uint8_t and_bits[4] = {0, 0, 1, 1}, xor_bits[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        mono.pixels[i * 4] = and_bits[i] ? 0xFF : 0;
        mono.pixels[(4 + i) * 4] = xor_bits[i] ? 0xFF : 0;
    }
    const struct {
        const char* name;
        std::optional<pc::Bitmap> color, mask;
        bool mask_unreadable;
        std::uint32_t width, height;
        std::vector<std::uint8_t> rgba;
    } cases[] = {
        {"real alpha kept", bitmap(2, 1, {10, 20, 30, 128}), std::nullopt, false, 2, 1, {30, 20, 10, 128, 30, 20, 10, 128}},
        {"alpha from the mask", bitmap(2, 1, {10, 20, 30, 0}), half_mask, false, 2, 1, {30, 20, 10, 255, 30, 20, 10, 0}},
        {"unreadable mask is opaque", bitmap(2, 1, {10, 20, 30, 0}), half_mask, true, 2, 1, {30, 20, 10, 255, 30, 20, 10, 255}},
        {"monochrome", std::nullopt, mono, false, 2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        cursor.color = c.color;
        cursor.mask = c.mask;
        cursor.mask_unreadable = c.mask_unreadable;
        pc::simulate_cursor(cursor);
        auto shape = read_cursor_shape(std::nullopt);
        ASSERT_TRUE(shape && shape->png) << c.name;
        const auto png = decode(*shape->png);
        EXPECT_EQ(png.width, c.width) << c.name;
        EXPECT_EQ(png.height, c.height) << c.name;
        EXPECT_EQ(png.rgba, c.rgba) << c.name;
        EXPECT_TRUE(shape->visible);
    }
}

TEST_F(CursorShapes, MonochromeArrowHalvesTheMask) {
    cursor.mask = bitmap(32, 64, {0xFF, 0xFF, 0xFF, 0});  // AND 1, XOR 1 everywhere
    pc::simulate_cursor(cursor);
    auto shape = read_cursor_shape(std::nullopt);
    ASSERT_TRUE(shape && shape->png);
    EXPECT_EQ(decode(*shape->png).height, 32u);
    EXPECT_EQ(shape->width, 32.0);
}

TEST_F(CursorShapes, PointsAt144Dpi) {
    cursor.color = bitmap(48, 48, {1, 2, 3, 255});
    cursor.hot_x = 6;
    cursor.hot_y = 9;
    cursor.dpi = 144;
    pc::simulate_cursor(cursor);
    auto shape = read_cursor_shape(std::nullopt);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->width, 32.0);
    EXPECT_EQ(shape->height, 32.0);
    EXPECT_EQ(shape->hot_x, 4.0);
    EXPECT_EQ(shape->hot_y, 6.0);
    EXPECT_EQ(decode(*shape->png).width, 48u) << "the PNG keeps its pixel size";
}

TEST_F(CursorShapes, HiddenSameAndUnavailable) {
    cursor.color = bitmap(4, 4, {1, 2, 3, 255});
    pc::simulate_cursor(cursor);
    auto first = read_cursor_shape(std::nullopt);
    ASSERT_TRUE(first && first->png);
    auto same = read_cursor_shape(first->identity);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->png);
    EXPECT_EQ(same->width, 0.0);
    EXPECT_EQ(same->identity, first->identity);

    cursor.info = pc::CursorInfo{0, false};
    pc::simulate_cursor(cursor);
    auto hidden = read_cursor_shape(first->identity);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    EXPECT_FALSE(hidden->png);

    const struct {
        const char* name;
        pc::SimulatedCursor machine;
    } unavailable[] = {
        {"no cursor info", {.info = std::nullopt}},
        {"no icon info", {.info = pc::CursorInfo{5, true}}},
        {"colour unreadable", {.info = pc::CursorInfo{5, true}, .hot_x = 0, .hot_y = 0, .color = bitmap(1, 1, {}), .color_unreadable = true}},
        {"mask unreadable", {.info = pc::CursorInfo{5, true}, .hot_x = 0, .hot_y = 0, .mask = bitmap(1, 2, {}), .mask_unreadable = true}},
    };
    for (const auto& u : unavailable) {
        pc::simulate_cursor(u.machine);
        EXPECT_FALSE(read_cursor_shape(std::nullopt)) << u.name;
    }
}

}  // namespace
}  // namespace quillmarsh::host::cursor
