#pragma once

// The on-screen handle's picture: a tab with an upward arrow, a status dot and an optional
// progress line, as premultiplied BGRA.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillmarsh::viewer::handle {

struct HandleStyle {
    double expand = 0;  // hover amount, 0..1
    double bar = 0;     // progress line length, 0..1; none at 0
    double bar_red = 0, bar_green = 0, bar_blue = 0;
    double scale = 1;  // DPI scale
    std::uint8_t dot = 0;  // status colour index 0..3
    bool top_edge = false;  // hangs from the top edge instead of standing on the bottom one
};

struct HandleImage {
    std::vector<std::uint8_t> pixels;  // rows top to bottom, B G R A
    std::uint32_t width = 0, height = 0;
};

struct Point {
    double x = 0, y = 0;
};

HandleImage render_handle_image(const HandleStyle& style);
// The smaller of `running_min` and the point's distance to the polyline (a NaN minimum is replaced).
double distance_to_polyline(std::span<const Point> polyline, Point point, double running_min);

}  // namespace quillmarsh::viewer::handle
