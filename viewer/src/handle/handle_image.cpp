#include "handle/handle_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmarsh::viewer::handle {
namespace {

constexpr std::array<std::array<double, 3>, 4> kDotColours{{{161, 161, 161}, {0, 212, 146}, {255, 185, 0}, {255, 100, 103}}};
constexpr double kBaseAlpha = 0.94;
constexpr double kBaseGrey = 0.0847843137254902;

std::uint32_t side(double value) {
    const double up = std::ceil(value);
    if (!(up > 0)) return 0;
    return up >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(up);
}

Point cubic(Point a, Point b, Point c, Point d, double t) {
    const double u = 1 - t;
    const double wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
    return {wa * a.x + wb * b.x + wc * c.x + wd * d.x, wa * a.y + wb * b.y + wc * c.y + wd * d.y};
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value * 255), 0.0, 255.0)); }

}  // namespace

double distance_to_polyline(std::span<const Point> polyline, Point point, double running_min) {
    if (polyline.size() < 2) return running_min;
    double best = running_min;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        const Point a = polyline[i], b = polyline[i + 1];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length2 = ex * ex + ey * ey;
        const double t = length2 > 0 ? std::clamp(((point.x - a.x) * ex + (point.y - a.y) * ey) / length2, 0.0, 1.0) : 0.0;
        const double distance = std::hypot(a.x + t * ex - point.x, a.y + t * ey - point.y);
        if (std::isnan(best) || distance < best) best = distance;
    }
    return best;
}

HandleImage render_handle_image(const HandleStyle& style) {
    const double p = std::clamp(std::isnan(style.expand) ? 0.0 : style.expand, 0.0, 1.0);
    const double s = std::clamp(std::isnan(style.scale) ? 1.0 : style.scale, 0.5, 4.0);
    HandleImage image;
    image.width = side((47 + 8 * p) * s);
    image.height = side((24 + 4 * p) * s);
    const double w = image.width, h = image.height;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);

    const double c = (13 + 2 * p) * s;
    auto map = [&](double x, double y) { return Point{(x - 14) / 36 * c + (11 + 2 * p) * s, (y - 9) / 36 * c + (h - c) / 2}; };
    std::vector<Point> arch;
    for (int k = 0; k <= 12; ++k) arch.push_back(cubic(map(18, 40), map(18, 34), map(23, 31), map(32, 31), k / 12.0));
    for (int k = 1; k <= 12; ++k) arch.push_back(cubic(map(32, 31), map(41, 31), map(46, 34), map(46, 40), k / 12.0));
    const std::array<Point, 2> shaft{map(32, 30), map(32, 17)};
    const std::array<Point, 3> head{map(24.5, 21.5), map(32, 14), map(39.5, 21.5)};
    const double half_width = c * 4.5 / 36 / 2;

    const Point dot{(33 + 6 * p) * s, h / 2};
    const double dot_radius = 3 * s;
    const auto& dot_colour = kDotColours[std::min<std::uint8_t>(style.dot, 3)];
    const double bar = std::isnan(style.bar) ? 0.0 : style.bar;
    const double bar_half = std::clamp(bar, 0.0, 1.0) * 0.28 * w;
    const std::array<double, 3> bar_colour{style.bar_red / 255, style.bar_green / 255, style.bar_blue / 255};
    const double r_free = 12 * s;
    const double fade = 0.75 + 0.25 * p;

    for (std::uint32_t j = 0; j < image.height; ++j) {
        const double y = j + 0.5;
        const double from_free = style.top_edge ? h - y : y;  // distance from the tab's free side
        const double from_edge = h - from_free;
        const bool on_free_half = from_free < h / 2;
        const double r = on_free_half ? r_free : 0.0;
        for (std::uint32_t i = 0; i < image.width; ++i) {
            const double x = i + 0.5;
            const double dx = std::fabs(x - w / 2) - w / 2, dy = std::fabs(y - h / 2) - h / 2;
            const double d = std::min(std::max(dx + r, dy + r), 0.0) + std::hypot(std::max(dx + r, 0.0), std::max(dy + r, 0.0)) - r;
            const double u = std::clamp(0.5 - d, 0.0, 1.0);
            if (u == 0) continue;
            double alpha = kBaseAlpha, grey = kBaseGrey;
            if (from_edge >= s) {
                const double k = std::min(0.1 * (1 - std::clamp(0.5 - (d + s), 0.0, 1.0)), 1.0);
                alpha = k + (1 - k) * alpha;
                grey = k + (1 - k) * grey;
            }
            const Point here{x, y};
            double nearest = distance_to_polyline(arch, here, NAN);
            nearest = distance_to_polyline(shaft, here, nearest);
            nearest = distance_to_polyline(head, here, nearest);
            const double q = std::clamp(half_width + 0.5 - nearest, 0.0, 1.0);
            const double t = std::clamp(dot_radius + 0.5 - std::hypot(x - dot.x, y - dot.y), 0.0, 1.0);
            const double grey2 = (grey * (1 - q) + q * 250.0 / 255.0) * (1 - t);
            std::array<double, 3> rgb{dot_colour[0] / 255 * t + grey2, dot_colour[1] / 255 * t + grey2, dot_colour[2] / 255 * t + grey2};
            alpha = ((1 - q) * alpha + q) * (1 - t) + t;
            if (bar > 0 && from_free >= 3 * s && from_free <= 5 * s && std::fabs(x - w / 2) <= bar_half) {
                rgb = bar_colour;
                alpha = 1;
            }
            const double coverage = u * fade;
            std::uint8_t* px = &image.pixels[(static_cast<std::size_t>(j) * image.width + i) * 4];
            px[0] = to_byte(rgb[2] * coverage);
            px[1] = to_byte(rgb[1] * coverage);
            px[2] = to_byte(rgb[0] * coverage);
            px[3] = to_byte(alpha * coverage);
        }
    }
    return image;
}

}  // namespace quillmarsh::viewer::handle
