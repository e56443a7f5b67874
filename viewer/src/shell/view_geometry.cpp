#include "shell/view_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::viewer::shell {
namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308;

bool valid(const Pair& p) { return std::isfinite(p.width) && std::isfinite(p.height) && p.width > 0 && p.height > 0; }
Pair window_or_unit(const View& v) { return valid(v.window) ? v.window : Pair{1, 1}; }
Pair video_or_aspect(const View& v) { return valid(v.video) ? v.video : Pair{16, 9}; }

void clamp_pan(View& v) {
    const Pair video = video_or_aspect(v);
    const double fit = fit_factor(v);
    const auto limit = [&](double picture, double window) {
        const double max = std::max(0.0, (v.zoom * picture * fit - window) * 0.5);
        return std::isnan(max) ? 0.0 : max;
    };
    const double max_x = limit(video.width, v.window.width);
    const double max_y = limit(video.height, v.window.height);
    v.pan_x = std::min(max_x, std::max(-max_x, v.pan_x));
    v.pan_y = std::min(max_y, std::max(-max_y, v.pan_y));
}

}  // namespace

ScalingMode scaling_mode_from(const json::Value& settings) {
    const json::Value* scaling = settings.find("scaling");
    const std::string* text = scaling ? scaling->as_string() : nullptr;
    if (text && *text == "fill") return ScalingMode::Fill;
    if (text && *text == "native") return ScalingMode::Native;
    return ScalingMode::Fit;
}

double fit_factor(const View& view) {
    const Pair w = window_or_unit(view);
    const Pair v = video_or_aspect(view);
    double fit = w.width / v.width;
    const double other = w.height / v.height;
    fit = std::isnan(fit) ? other : std::min(fit, other);
    return std::max(fit, kSmallestNormal);
}

void view_apply_scaling(View& v) {
    if (!v.manual_zoom) {
        switch (v.mode) {
        case ScalingMode::Fit:
            v.zoom = 1;
            v.pan_x = v.pan_y = 0;
            break;
        case ScalingMode::Fill: {
            const double rw = v.window.width / v.video.width;
            const double rh = v.window.height / v.video.height;
            v.zoom = std::clamp(std::max(rw, rh) / std::max(0.001, std::min(rw, rh)), 1.0, 5.0);
            if (std::isnan(v.zoom)) v.zoom = 1;
            v.pan_x = v.pan_y = 0;
            break;
        }
        case ScalingMode::Native: {
            const Pair s = v.native_size ? *v.native_size : v.video;
            const double f = std::max(0.001, std::min(v.window.width / s.width, v.window.height / s.height));
            v.zoom = std::clamp(1 / (v.scale * f), 0.1, 5.0);
            if (std::isnan(v.zoom)) v.zoom = 1;
            break;
        }
        }
    }
    clamp_pan(v);
}

void view_relayout(View& v, const LayoutInput& input) {
    const Pair window = valid(input.window) ? input.window : Pair{1, 1};
    const Pair video = valid(input.video) ? input.video : Pair{16, 9};
    const std::optional<Pair> native = input.native_size && valid(*input.native_size) ? input.native_size : std::nullopt;
    const double scale = std::isfinite(input.scale) && input.scale > 0 ? input.scale : 1;
    if (scale == v.scale && window == v.window && video == v.video && native == v.native_size) return;
    v.scale = scale;
    v.window = window;
    v.video = video;
    v.native_size = native;
    view_apply_scaling(v);
}

bool view_zoom_at(View& v, double factor, double dx, double dy, double x, double y) {
    if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(x) ||
        !std::isfinite(y))
        return false;
    v.manual_zoom = true;
    const double zoom = std::min(5.0, std::max(1.0, factor * v.zoom));
    const double ratio = zoom / v.zoom;
    const double px = x - v.window.width / 2;
    const double py = y - v.window.height / 2;
    v.pan_x = px - ratio * (px - v.pan_x) + dx;
    v.pan_y = py - ratio * (py - v.pan_y) + dy;
    v.zoom = zoom;
    clamp_pan(v);
    return true;
}

bool view_set_zoom(View& v, double zoom) {
    if (!std::isfinite(zoom)) return false;
    v.manual_zoom = true;
    v.zoom = std::min(5.0, std::max(1.0, zoom));
    clamp_pan(v);
    return true;
}

bridge::ViewState view_state(const View& v) {
    return {v.zoom, v.pan_x, v.pan_y, v.pan_view, v.video.width, v.video.height};
}

}  // namespace quillmarsh::viewer::shell
