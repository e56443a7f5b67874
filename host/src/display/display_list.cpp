#include "display/display_list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/monitors.hpp"
#include "quillmarsh/common/environment.hpp"
#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::display {

namespace {

std::string display_name(const OrderedMonitor& monitor, std::size_t position) {
    auto info = platform::displays::get_monitor_info(monitor.handle);
    if (info) {
        if (auto name = platform::displays::friendly_name(info->device_name)) return *name;
    }
    return fmt::format("Display {}", position + 1);
}

}  // namespace

Result<std::vector<records::MonitorInfo>> list_displays() {
    if (environment_flag("QUILLMARSH_SYNTHETIC")) {
        return std::vector<records::MonitorInfo>{
            {.index = 0, .name = "Synthetic display", .width = 1920, .height = 1080, .primary = true}};
    }
    auto monitors = list_monitors_ordered();
    if (!monitors) return fail(std::move(monitors.error()));
    std::vector<records::MonitorInfo> out;
    for (std::size_t i = 0; i < monitors->size(); ++i) {
        const auto& m = (*monitors)[i];
        out.push_back({.index = static_cast<std::uint32_t>(i),
                       .name = display_name(m, i),
                       .width = m.entry.width,
                       .height = m.entry.height,
                       .x = m.entry.x,
                       .y = m.entry.y,
                       .scale = 1.0,
                       .primary = m.entry.primary,
                       .number = m.entry.display_number});
    }
    return out;
}

bool all_displays_bounds(const std::vector<records::MonitorInfo>& displays) {
    if (environment_flag("QUILLMARSH_SYNTHETIC") || displays.size() < 2) return false;
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
    bool any = false;
    for (const auto& d : displays) {
        const double scale = std::isfinite(d.scale) && d.scale > 0 ? d.scale : 1.0;
        const auto width = saturating_round<std::uint32_t>(d.width / scale);
        const auto height = saturating_round<std::uint32_t>(d.height / scale);
        if (width == 0 || height == 0) continue;
        any = true;
        left = std::min<std::int64_t>(left, d.x);
        top = std::min<std::int64_t>(top, d.y);
        right = std::max<std::int64_t>(right, std::int64_t{d.x} + width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{d.y} + height);
    }
    if (!any) return false;
    const auto within = [](std::int64_t side) { return side >= 2 && side <= 8192; };
    return within(right - left) && within(bottom - top);
}

std::pair<std::uint32_t, std::uint32_t> primary_display_size() {
    auto displays = list_displays();
    if (!displays || displays->empty()) return {1920, 1080};
    return {displays->front().width, displays->front().height};
}

}  // namespace quillmarsh::host::display
