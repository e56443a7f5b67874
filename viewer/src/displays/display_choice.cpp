#include "displays/display_choice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quillmarsh::viewer::displays {
namespace {

struct Rect {
    double left, top, width, height;
};

double counted_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

std::uint32_t clamp_u32(double value) {
    if (!(value > 0)) return 0;
    return value >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
}

bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

const MonitorInfo* find_display(const std::vector<MonitorInfo>& list, std::uint32_t index) {
    auto it = std::find_if(list.begin(), list.end(), [&](const MonitorInfo& m) { return m.index == index; });
    return it == list.end() ? nullptr : &*it;
}

bool usable_all(const std::vector<MonitorInfo>& list, bool all_allowed) {
    if (list.size() < 2 || !all_allowed) return false;
    auto size = composite_display_size(list);
    return size && size->first <= kMaxCompositeSide && size->second <= kMaxCompositeSide;
}

// Whole pixels of the scaled all-displays picture: even, at least 2.
std::uint32_t even_side(double side, double factor) {
    std::uint32_t value = clamp_u32(std::floor(side * factor + 0.000001)) & ~1u;
    return value < 3 ? 2 : value;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> composite_display_size(const std::vector<MonitorInfo>& list) {
    if (list.empty()) return std::nullopt;
    std::vector<Rect> rects;
    rects.reserve(list.size());
    double factor = 1.0;
    for (const MonitorInfo& m : list) {
        const double scale = counted_scale(m.scale);
        factor = std::max(factor, scale);
        rects.push_back({static_cast<double>(m.x), static_cast<double>(m.y), std::max(m.width / scale, 1.0),
                         std::max(m.height / scale, 1.0)});
    }
    bool overlapping = false;
    for (std::size_t i = 0; i < rects.size() && !overlapping; ++i)
        for (std::size_t j = i + 1; j < rects.size() && !overlapping; ++j) overlapping = overlap(rects[i], rects[j]);
    if (overlapping) {
        double left = 0;
        for (Rect& r : rects) {
            r.left = left;
            r.top = 0;
            left += r.width;
        }
    }
    double left = rects[0].left, top = rects[0].top, right = left + rects[0].width, bottom = top + rects[0].height;
    for (const Rect& r : rects) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.top + r.height);
    }
    return std::pair{clamp_u32(std::round((right - left) * factor)), clamp_u32(std::round((bottom - top) * factor))};
}

std::optional<std::uint32_t> cap_stream_resolution(const DisplayChoice& choice, const std::vector<MonitorInfo>& list) {
    if (list.empty()) return std::nullopt;
    if (choice.mode != DisplayChoice::Mode::All) {
        const MonitorInfo* display = choice.mode == DisplayChoice::Mode::One ? find_display(list, choice.index) : nullptr;
        return (display != nullptr ? *display : list.front()).height;
    }
    auto size = composite_display_size(list);
    if (!size) return std::nullopt;
    const double w_all = size->first, h_all = size->second;
    if (w_all < 2 || h_all < 2) return 2u;
    const double f = std::min({1.0, std::sqrt(3840.0 * 2160.0 / (w_all * h_all)), 3840.0 / w_all, 2160.0 / h_all});
    const double w = even_side(w_all, f), h = even_side(h_all, f);
    return clamp_u32(std::round(std::sqrt(w * h * 9.0 / 16.0)));
}

DisplayChoice next_display_choice(const DisplayChoice& current, const std::vector<MonitorInfo>& list, bool all_allowed) {
    std::vector<DisplayChoice> cycle;
    for (const MonitorInfo& m : list) cycle.push_back(DisplayChoice::one(m.index));
    const bool has_all = usable_all(list, all_allowed);
    if (has_all) cycle.push_back(DisplayChoice::all());
    if (cycle.size() < 2) return DisplayChoice::none();
    if (current.mode == DisplayChoice::Mode::All && has_all) return cycle.front();
    std::size_t at = 0;
    if (current.mode == DisplayChoice::Mode::One) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].index == current.index) {
                at = i;
                break;
            }
    }
    return cycle[(at + 1) % cycle.size()];
}

std::string display_name(const DisplayChoice& choice, const std::vector<MonitorInfo>& list) {
    if (choice.mode == DisplayChoice::Mode::All) return "all displays";
    std::uint64_t n = static_cast<std::uint64_t>(choice.index) + 1;
    const MonitorInfo* display = nullptr;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].index == choice.index) {
            display = &list[i];
            n = i + 1;
            break;
        }
    std::string label = fmt::format("Display {}", n);
    if (display != nullptr && !display->name.empty() && display->name != label) label += " · " + display->name;
    return label;
}

std::optional<DisplayChoice> parse_display_choice(const json::Value& value) {
    if (const std::string* text = value.as_string()) {
        if (*text == "all") return DisplayChoice::all();
        return std::nullopt;
    }
    if (const std::uint64_t* number = value.as_unsigned(); number && *number <= 4294967295u)
        return DisplayChoice::one(static_cast<std::uint32_t>(*number));
    return std::nullopt;
}

}  // namespace quillmarsh::viewer::displays
