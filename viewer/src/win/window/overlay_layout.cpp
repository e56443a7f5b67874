#include "win/window/overlay_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmarsh::viewer::window {
namespace {

std::int32_t saturating_round(double v) {
    const double r = std::round(v);
    if (!(r > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

double number(const json::Value& settings, const char* name) {
    const json::Value* v = settings.find(name);
    return v != nullptr && v->is_number() ? v->to_double() : 0.0;
}

}  // namespace

std::int32_t overlay_inset(std::uint32_t dpi) { return static_cast<std::int32_t>(std::max(dpi, 96u) / 12); }

std::int32_t overlay_font_pixels(std::uint32_t dpi) { return static_cast<std::int32_t>(dpi * 13 / 96); }

std::optional<platform::window::Rect> overlay_box(std::int32_t width, std::int32_t height, std::uint32_t dpi,
                                                  OverlayCorner corner, const MeasureText& measure) {
    const double m = std::max(dpi, 96u) / 96.0;
    const double p = overlay_inset(dpi);
    const double W = width, H = height;
    const double o = 12 * m;
    const double a = W - 2 * o;
    const double bx = W - 8 * m - 36 * m;
    const double a_tl = std::min(bx - 2 * o, a);
    const bool top_left = corner == OverlayCorner::TopLeft;
    const double limit = top_left ? a_tl : a;
    const double L = std::floor(std::max(limit, 0.0));
    double right = L - 2 * p;
    if (right < 2) right = 1;
    const auto [text_w, text_h] = measure(static_cast<std::int32_t>(right));
    const double F = 2 * p + text_w, J = 2 * p + text_h;
    const double G = std::clamp(F, 0.0, std::max(limit, 0.0));
    const bool right_side = corner == OverlayCorner::TopRight || corner == OverlayCorner::BottomRight;
    const bool bottom = corner == OverlayCorner::BottomLeft || corner == OverlayCorner::BottomRight;
    const double x = right_side ? std::max(W - o - G, o) : o;
    double y = o;
    // Below the menu button when the box would reach it.
    if (x < W - 8 * m + o && x + G > bx - o) y = 28 * m + 8 * m + o;
    if (bottom) y = std::max(y, (H - o) - J);
    const double h = std::min(J, (H - o) - y);
    const std::int32_t box_w = saturating_round(G), box_h = saturating_round(h);
    if (box_w < 1 || box_h < 1) return std::nullopt;
    return platform::window::Rect{saturating_round(x), saturating_round(y), box_w, box_h};
}

OverlayCorner overlay_corner(const json::Value& settings) {
    const bool right = number(settings, "overlayX") >= 0.5;
    const bool bottom = number(settings, "overlayY") >= 0.5;
    return static_cast<OverlayCorner>(2 * (bottom ? 1 : 0) + (right ? 1 : 0));
}

}  // namespace quillmarsh::viewer::window
