#include "session/display_choice.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::viewer::session {
namespace {

struct Rect {
    double left, top, width, height;
};

double counted_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

std::uint32_t clamp_u32(double value) { return static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0)); }

std::uint32_t even_side(double side) {
    std::uint32_t value = clamp_u32(std::floor(side + 0.000001)) & ~1u;
    return value < 3 ? 2 : value;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> composite_display_size(const std::vector<MonitorInfo>& list) {
    if (list.empty()) return std::nullopt;
    std::vector<Rect> rects;
    double factor = 1.0;
    for (const auto& m : list) {
        const double scale = counted_scale(m.scale);
        factor = std::max(factor, scale);
        rects.push_back({double(m.x), double(m.y), std::max(m.width / scale, 1.0), std::max(m.height / scale, 1.0)});
    }
    bool overlapping = false;
    for (std::size_t i = 0; i < rects.size() && !overlapping; ++i) {
        for (std::size_t j = i + 1; j < rects.size() && !overlapping; ++j) overlapping = overlap(rects[i], rects[j]);
    }
    if (overlapping) {
        double left = 0;
        for (auto& r : rects) {
            r.left = left;
            r.top = 0;
            left += r.width;
        }
    }
    double left = rects[0].left, top = rects[0].top, right = left + rects[0].width, bottom = top + rects[0].height;
    for (const auto& r : rects) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.top + r.height);
    }
    return std::pair{clamp_u32(std::round((right - left) * factor)), clamp_u32(std::round((bottom - top) * factor))};
}

std::optional<std::uint32_t> cap_stream_resolution(DisplayChoice choice, const std::vector<MonitorInfo>& list) {
    if (list.empty()) return std::nullopt;
    if (choice.mode != DisplayChoice::Mode::All) {
        if (choice.mode == DisplayChoice::Mode::One) {
            auto it = std::find_if(list.begin(), list.end(), [&](const MonitorInfo& m) { return m.index == choice.index; });
            if (it != list.end()) return it->height;
        }
        return list.front().height;
    }
    const auto size = composite_display_size(list);
    if (!size) return std::nullopt;
    const double w = size->first, h = size->second;
    if (w < 2 || h < 2) return 2;
    const double f = std::min({1.0, std::sqrt(3840.0 * 2160.0 / (w * h)), 3840.0 / w, 2160.0 / h});
    const double sw = even_side(w * f), sh = even_side(h * f);
    return clamp_u32(std::round(std::sqrt(sw * sh * 9.0 / 16.0)));
}

}  // namespace quillmarsh::viewer::session
