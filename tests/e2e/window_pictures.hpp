#pragma once

// What a session window's image shows: the video rectangle inside its black bars, a display's four
// colour quadrants in it, and the statistics overlay's box.

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "quillmarsh/test_support/x_window_image.hpp"

namespace quillmarsh::test_support {

inline int brightness(const std::array<int, 3>& p) { return p[0] + p[1] + p[2]; }

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The video rectangle inside the black bars: the first lit rows and columns, looked for right of
// the bar code, whose black cells would pass for a bar.
inline std::optional<Rect> video_rect(const WindowImage& image) {
    const auto lit = [&](int x, int y) { return brightness(image.at(x, y)) > 40; };
    const int probe_x = image.width * 3 / 4, probe_y = image.height / 2;
    Rect r;
    while (r.top < image.height && !lit(probe_x, r.top)) ++r.top;
    int bottom = image.height - 1;
    while (bottom > r.top && !lit(probe_x, bottom)) --bottom;
    while (r.left < image.width && !lit(r.left, probe_y)) ++r.left;
    int right = image.width - 1;
    while (right > r.left && !lit(right, probe_y)) --right;
    r.width = right - r.left + 1;
    r.height = bottom - r.top + 1;
    if (r.width < 200 || r.height < 100) return std::nullopt;
    return r;
}

// 0xRRGGBB of the top left, top right, bottom left and bottom right quarters.
using Quadrants = std::array<unsigned long, 4>;

// Where the middle of a quarter of the video rectangle is not its colour; empty when all four are.
inline std::string quadrant_fault(const WindowImage& image, const Rect& rect, const Quadrants& quadrants) {
    for (std::size_t i = 0; i < quadrants.size(); ++i) {
        const auto seen = image.at(rect.left + rect.width * static_cast<int>(1 + 2 * (i % 2)) / 4,
                                   rect.top + rect.height * static_cast<int>(1 + 2 * (i / 2)) / 4);
        const std::array<int, 3> painted{static_cast<int>(quadrants[i] >> 16), static_cast<int>(quadrants[i] >> 8 & 0xFF),
                                         static_cast<int>(quadrants[i] & 0xFF)};
        for (int c = 0; c < 3; ++c) {
            if (std::abs(seen[c] - painted[c]) > 12) return fmt::format("quadrant {} shows {},{},{}", i, seen[0], seen[1], seen[2]);
        }
    }
    return {};
}

// The statistics overlay: a dark box over the picture with white text rows.
struct OverlayBox {
    Rect rect;
    int text_lines = 0;
};

// The box whose top left corner is at (x, y): its extent along its top and left insets, which hold no
// text, and the runs of rows inside that hold white.
inline std::optional<OverlayBox> overlay_box_at(const WindowImage& image, int x, int y) {
    const auto dark = [&](int px, int py) { return brightness(image.at(px, py)) < 120; };
    const int inset_x = x + 2, inset_y = y + 2;
    if (inset_x >= image.width || inset_y >= image.height || !dark(inset_x, inset_y)) return std::nullopt;
    OverlayBox box;
    box.rect.left = x;
    box.rect.top = y;
    int right = inset_x, bottom = inset_y;
    while (right + 1 < image.width && dark(right + 1, inset_y)) ++right;
    while (bottom + 1 < image.height && dark(inset_x, bottom + 1)) ++bottom;
    box.rect.width = right - x + 1;
    box.rect.height = bottom - y + 1;
    bool in_text = false;
    for (int row = y; row <= bottom; ++row) {
        bool white = false;
        for (int px = x; px <= right && !white; ++px) white = brightness(image.at(px, row)) > 3 * 170;
        if (white && !in_text) ++box.text_lines;
        in_text = white;
    }
    return box;
}

}  // namespace quillmarsh::test_support
