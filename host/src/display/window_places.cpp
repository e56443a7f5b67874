#include "display/window_places.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::display {

namespace windows = platform::windows;
namespace displays = platform::displays;

namespace {

constexpr log::Target kLog{"quillmarsh_host::display::windows"};

bool excluded_class(const std::string& name) {
    return name == "Shell_TrayWnd" || name == "Shell_SecondaryTrayWnd" || name == "Progman" || name == "WorkerW";
}

std::map<std::string, Rect> monitor_rects() {
    std::map<std::string, Rect> out;
    auto handles = displays::enum_display_monitors();
    if (!handles) return out;
    for (auto handle : *handles) {
        if (auto info = displays::get_monitor_info(handle)) out[info->device_name] = info->monitor;
    }
    return out;
}

std::optional<WindowPlace> record_window(WindowHandle window, const std::map<std::string, Rect>& monitors) {
    auto info = windows::window_info(window);
    if (!info || !info->visible || info->minimised || info->tool_window) return std::nullopt;
    if (excluded_class(info->class_name.substr(0, 64))) return std::nullopt;
    if (info->rect.right - info->rect.left <= 0 || info->rect.bottom - info->rect.top <= 0) return std::nullopt;
    auto monitor = windows::monitor_of_window(window);
    if (!monitor) return std::nullopt;
    auto rect = monitors.find(*monitor);
    if (rect == monitors.end()) return std::nullopt;
    return WindowPlace{*monitor, rect->second, info->rect, info->maximised};
}

bool fills(const WindowPlace& r) { return r.window_rect == r.display_rect; }

// One recorded window in one pass; true when it was moved.
bool place_window(WindowHandle window, const WindowPlace& r, const WindowSnapshot* first,
                  const std::map<std::string, Rect>& monitors, KeeperShared& shared) {
    auto found = monitors.find(r.display);
    if (found == monitors.end()) return false;
    const Rect m = found->second;
    auto info = windows::window_info(window);
    if (!info || info->minimised) return false;
    const Rect c = info->rect;
    const auto now_on = windows::monitor_of_window(window);
    const bool moved = !now_on || *now_on != r.display;
    const WindowPlace* b = nullptr;
    if (first) {
        if (auto it = first->find(window); it != first->end()) b = &it->second;
    }
    const bool b_usable = b != nullptr && !b->maximised && !fills(*b) && b->display == r.display && b->display_rect == m;
    const bool full_screen_like = fills(r) && !r.stretched && (b == nullptr || (!b->maximised && fills(*b)));
    Rect target;
    bool track_filled = false;
    if (r.maximised) {
        if (!moved) return false;
        target = {m.left + (r.window_rect.left - r.display_rect.left), m.top + (r.window_rect.top - r.display_rect.top),
                  m.right + (r.window_rect.right - r.display_rect.right),
                  m.bottom + (r.window_rect.bottom - r.display_rect.bottom)};
    } else if (full_screen_like) {
        if (!moved && c == m) return false;
        target = m;
    } else if (b_usable) {
        target = b->window_rect;
        if (!moved && !(r.kept && !(c == target))) return false;
        track_filled = true;
    } else if (moved) {
        target = proportional_place(r, m);
        track_filled = true;
    } else {
        return false;
    }
    if (track_filled) {
        std::lock_guard lock(shared.filled_mutex);
        if (target == m) {
            shared.filled.insert(window);
        } else {
            shared.filled.erase(window);
        }
    }
    if (c == target) return false;
    return windows::set_window_pos(window, target);
}

}  // namespace

Rect proportional_place(const WindowPlace& r, const Rect& m) {
    const std::int32_t mw = m.right - m.left, mh = m.bottom - m.top;
    const std::int32_t u = std::max(1, std::min(r.window_rect.right - r.window_rect.left, mw));
    const std::int32_t v = std::max(1, std::min(r.window_rect.bottom - r.window_rect.top, mh));
    const std::int32_t cx = (r.window_rect.left + r.window_rect.right) / 2;
    const std::int32_t cy = (r.window_rect.top + r.window_rect.bottom) / 2;
    const double dw = std::max(r.display_rect.right - r.display_rect.left, 1);
    const double dh = std::max(r.display_rect.bottom - r.display_rect.top, 1);
    const auto dx = saturating_round<std::int32_t>(mw * static_cast<double>(cx - r.display_rect.left) / dw);
    const auto dy = saturating_round<std::int32_t>(mh * static_cast<double>(cy - r.display_rect.top) / dh);
    const std::int64_t left = std::clamp<std::int64_t>(std::int64_t{m.left} - u / 2 + dx, m.left, m.right - u);
    const std::int64_t top = std::clamp<std::int64_t>(std::int64_t{m.top} - v / 2 + dy, m.top, m.bottom - v);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(left + u),
            static_cast<std::int32_t>(top + v)};
}

WindowSnapshot snapshot_window_places(WindowPlaces& places) {
    const auto monitors = monitor_rects();
    WindowSnapshot snapshot;
    for (auto window : windows::enum_windows()) {
        if (auto place = record_window(window, monitors)) snapshot.emplace(window, *place);
    }
    const auto now = runtime::now();
    const bool recent = places.last && now - places.last_at < std::chrono::seconds(4);
    std::set<WindowHandle> filled;
    {
        std::lock_guard lock(places.shared->filled_mutex);
        filled = places.shared->filled;
    }
    if (!recent) {
        std::lock_guard lock(places.shared->placed_mutex);
        for (auto& [window, place] : snapshot) {
            auto placed = places.shared->placed.find(window);
            if (placed != places.shared->placed.end() && !(placed->second == place.window_rect)) {
                places.released.insert(window);
            }
            place.kept = !places.released.contains(window) && placed != places.shared->placed.end() &&
                         placed->second == place.window_rect;
            place.stretched = filled.contains(window);
        }
    } else {
        for (const auto& [window, earlier] : *places.last) {
            WindowPlace place = earlier;
            place.kept = !places.released.contains(window);
            place.stretched = filled.contains(window);
            snapshot[window] = place;
        }
    }
    if (!places.first) places.first = std::make_shared<const WindowSnapshot>(snapshot);
    places.last = snapshot;
    places.last_at = now;
    return snapshot;
}

void window_places_thread(std::uint64_t generation, WindowSnapshot snapshot, std::shared_ptr<const WindowSnapshot> first,
                          std::shared_ptr<KeeperShared> shared) {
    int moved = 0;
    for (auto wait : {std::chrono::milliseconds(250), std::chrono::milliseconds(750), std::chrono::milliseconds(2000)}) {
        shared->sleep(wait);
        if (keepers_ending() || shared->generation.load() != generation) return;
        const auto monitors = monitor_rects();
        for (const auto& [window, place] : snapshot) moved += place_window(window, place, first.get(), monitors, *shared) ? 1 : 0;
    }
    shared->sleep(std::chrono::milliseconds(250));
    if (keepers_ending()) return;
    std::map<WindowHandle, Rect> rects;
    for (const auto& [window, place] : snapshot) {
        if (auto info = windows::window_info(window)) rects[window] = info->rect;
    }
    if (shared->generation.load() == generation) {
        std::lock_guard lock(shared->placed_mutex);
        for (const auto& [window, rect] : rects) shared->placed[window] = rect;
    }
    if (moved > 0) log::info(kLog, "display mode change: put {} window(s) back on their display", moved);
}

void start_window_keeper(WindowPlaces& places, WindowSnapshot snapshot) {
    const std::uint64_t generation = places.shared->generation.fetch_add(1) + 1;
    const bool started = start_keeper_thread([generation, snapshot = std::move(snapshot), first = places.first,
                                              shared = places.shared]() mutable {
        window_places_thread(generation, std::move(snapshot), std::move(first), std::move(shared));
    });
    if (!started) log::warn(kLog, "windows are not kept on their display: no keeper thread");
}

}  // namespace quillmarsh::host::display
