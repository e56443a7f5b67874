#include "quillmarsh/platform/top_level_windows.hpp"

#include <algorithm>
#include <mutex>

#include "x11_windows.hpp"

namespace quillmarsh::platform::windows {

namespace {

std::mutex& windows_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Set once a test installs the simulated machine; until then the X display answers.
std::optional<std::vector<SimulatedWindow>>& windows_state() {
    static std::optional<std::vector<SimulatedWindow>> windows;
    return windows;
}

std::int64_t overlap(const displays::Rect& a, const displays::Rect& b) {
    const std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::vector<WindowHandle> enum_windows() {
    {
        std::lock_guard lock(windows_mutex());
        if (auto& simulated = windows_state()) {
            std::vector<WindowHandle> out;
            for (const auto& w : *simulated) out.push_back(w.handle);
            return out;
        }
    }
    return x11::x_top_level_windows().value_or(std::vector<WindowHandle>{});
}

std::optional<WindowInfo> window_info(WindowHandle window) {
    {
        std::lock_guard lock(windows_mutex());
        if (auto& simulated = windows_state()) {
            for (const auto& w : *simulated) {
                if (w.handle == window) return w.info;
            }
            return std::nullopt;
        }
    }
    return x11::x_window_info(window);
}

std::optional<std::string> monitor_of_window(WindowHandle window) {
    auto info = window_info(window);
    if (!info) return std::nullopt;
    auto handles = displays::enum_display_monitors();
    if (!handles) return std::nullopt;
    std::optional<std::string> best;
    std::int64_t best_area = 0;
    for (auto handle : *handles) {
        auto monitor = displays::get_monitor_info(handle);
        if (!monitor) continue;
        const auto area = overlap(info->rect, monitor->monitor);
        if (area > best_area) {
            best_area = area;
            best = monitor->device_name;
        }
    }
    return best;
}

bool set_window_pos(WindowHandle window, displays::Rect rect) {
    {
        std::lock_guard lock(windows_mutex());
        if (auto& simulated = windows_state()) {
            for (auto& w : *simulated) {
                if (w.handle != window) continue;
                w.info.rect = rect;
                return true;
            }
            return false;
        }
    }
    return x11::x_move_window(window, rect);
}

void simulate_windows(std::vector<SimulatedWindow> windows) {
    std::lock_guard lock(windows_mutex());
    windows_state() = std::move(windows);
}

}  // namespace quillmarsh::platform::windows
