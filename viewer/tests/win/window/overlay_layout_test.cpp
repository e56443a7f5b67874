#include "win/window/overlay_layout.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::window {
namespace {

using platform::window::Rect;

TEST(OverlayLayout, PlacesTheBoxInItsCornerClearOfTheMenuButton) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::uint32_t dpi;
        OverlayCorner corner;
        std::pair<std::int32_t, std::int32_t> text;
        std::optional<Rect> expected;
    };
    using C = OverlayCorner;
    const Case cases[] = {
        {"top right moves below the button", 1280, 720, 96, C::TopRight, {300, 40}, Rect{952, 48, 316, 56}},
        {"top left never reaches it", 1280, 720, 96, C::TopLeft, {300, 40}, Rect{12, 12, 316, 56}},
        {"bottom right", 1280, 720, 96, C::BottomRight, {300, 40}, Rect{952, 652, 316, 56}},
        {"bottom left", 1280, 720, 96, C::BottomLeft, {300, 40}, Rect{12, 652, 316, 56}},
        {"wider than the area is cut", 400, 300, 96, C::TopLeft, {900, 40}, Rect{12, 12, 332, 56}},
        {"at 192 DPI", 1280, 720, 192, C::TopLeft, {300, 40}, Rect{24, 24, 332, 72}},
        {"too small for any text", 20, 300, 96, C::TopRight, {300, 40}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::int32_t wrap = -1;
        const auto box = overlay_box(c.width, c.height, c.dpi, c.corner, [&](std::int32_t w) {
            wrap = w;
            return c.text;
        });
        EXPECT_EQ(box, c.expected) << c.name;
        EXPECT_GE(wrap, 1) << c.name;
    }
}

TEST(OverlayLayout, TheTextWrapsInsideTheWidthLimit) {
    std::int32_t wrap = 0;
    overlay_box(1280, 720, 96, OverlayCorner::TopLeft, [&](std::int32_t w) {
        wrap = w;
        return std::pair{10, 10};
    });
    EXPECT_EQ(wrap, 1212 - 16);
    overlay_box(1280, 720, 96, OverlayCorner::BottomRight, [&](std::int32_t w) {
        wrap = w;
        return std::pair{10, 10};
    });
    EXPECT_EQ(wrap, 1256 - 16);
}

TEST(OverlayLayout, CornerFromTheOverlaySettings) {
    auto settings = [](json::Value x, json::Value y) {
        json::Value s = json::Object{};
        s.set("overlayX", std::move(x));
        s.set("overlayY", std::move(y));
        return s;
    };
    EXPECT_EQ(overlay_corner(settings(0.5, 0.49)), OverlayCorner::TopRight);
    EXPECT_EQ(overlay_corner(settings(1, 1)), OverlayCorner::BottomRight);
    EXPECT_EQ(overlay_corner(settings(0.0, 1.0)), OverlayCorner::BottomLeft);
    EXPECT_EQ(overlay_corner(settings("1", true)), OverlayCorner::TopLeft);
    EXPECT_EQ(overlay_corner(json::Object{}), OverlayCorner::TopLeft);
    EXPECT_EQ(overlay_font_pixels(96), 13);
    EXPECT_EQ(overlay_inset(96), 8);
    EXPECT_EQ(overlay_inset(72), 8);
}

}  // namespace
}  // namespace quillmarsh::viewer::window
