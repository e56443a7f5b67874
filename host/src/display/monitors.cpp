#include "display/monitors.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace quillmarsh::host::display {

namespace displays = platform::displays;

namespace {

std::optional<OrderedMonitor> read_monitor(displays::MonitorHandle handle) {
    auto info = displays::get_monitor_info(handle);
    if (!info) return std::nullopt;
    MonitorEntry entry{.display_number = display_number_of(info->device_name), .primary = info->primary};
    auto mode = displays::current_display_mode(info->device_name);
    if (mode && mode->width != 0 && mode->height != 0) {
        entry.x = mode->x;
        entry.y = mode->y;
        entry.width = mode->width;
        entry.height = mode->height;
    } else {
        entry.x = info->monitor.left;
        entry.y = info->monitor.top;
        entry.width = static_cast<std::uint32_t>(std::max(0, info->monitor.right - info->monitor.left));
        entry.height = static_cast<std::uint32_t>(std::max(0, info->monitor.bottom - info->monitor.top));
    }
    return OrderedMonitor{entry, handle};
}

Result<std::vector<OrderedMonitor>> read_monitors() {
    auto handles = displays::enum_display_monitors();
    if (!handles) return fail(std::move(handles.error()));
    std::vector<OrderedMonitor> out;
    for (auto handle : *handles) {
        if (auto monitor = read_monitor(handle)) out.push_back(*monitor);
    }
    return out;
}

}  // namespace

std::uint32_t display_number_of(std::string_view name) {
    constexpr std::string_view prefix = "\\\\.\\DISPLAY";
    while (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return 0;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size()) return 0;
    return value;
}

void sort_monitors(std::vector<OrderedMonitor>& monitors) {
    std::stable_sort(monitors.begin(), monitors.end(), [](const OrderedMonitor& a, const OrderedMonitor& b) {
        return std::make_tuple(!a.entry.primary, a.entry.x, a.entry.y, a.entry.display_number) <
               std::make_tuple(!b.entry.primary, b.entry.x, b.entry.y, b.entry.display_number);
    });
}

std::vector<MonitorEntry> enumerate_monitors() {
    auto monitors = read_monitors();
    std::vector<MonitorEntry> out;
    if (monitors) {
        for (const auto& m : *monitors) out.push_back(m.entry);
    }
    return out;
}

Result<std::vector<OrderedMonitor>> list_monitors_ordered() {
    auto monitors = read_monitors();
    if (!monitors) return fail(std::move(monitors.error()));
    sort_monitors(*monitors);
    return monitors;
}

Result<std::string> find_display(std::uint32_t index) {
    auto monitors = list_monitors_ordered();
    if (!monitors || monitors->empty()) return fail("Display unavailable");
    const auto& chosen = index < monitors->size() ? (*monitors)[index] : monitors->front();
    auto info = displays::get_monitor_info(chosen.handle);
    if (!info) return fail("Display unavailable");
    return info->device_name;
}

}  // namespace quillmarsh::host::display
