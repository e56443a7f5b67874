#include "quillmarsh/platform/displays.hpp"

#include <algorithm>
#include <mutex>

#include "quillmarsh/platform/x11_monitors.hpp"

namespace quillmarsh::platform::displays {

namespace {

struct Machine {
    std::mutex mutex;
    std::optional<SimulatedDisplays> installed;
    std::optional<SimulatedDisplays> fallback;  // made when first needed without an X display
};

// Never destroyed: the window keeper's detached thread may still ask for monitors while the process exits.
Machine& machine() {
    static auto* m = new Machine;
    return *m;
}

// The simulated machine that answers now, or null when the X display does.
SimulatedDisplays* simulation_locked(Machine& m) {
    if (m.installed) return &*m.installed;
    if (x11::list_x_monitors()) return nullptr;
    if (!m.fallback) m.fallback = default_simulated_displays();
    return &*m.fallback;
}

SimulatedMonitor* find_monitor(SimulatedDisplays& sim, std::string_view device) {
    for (auto& monitor : sim.monitors) {
        if (monitor.device_name == device) return &monitor;
    }
    return nullptr;
}

Rect rect_of(const SimulatedMonitor& m) {
    return {m.current.x, m.current.y, m.current.x + static_cast<std::int32_t>(m.current.width),
            m.current.y + static_cast<std::int32_t>(m.current.height)};
}

bool same_mode(const DeviceMode& a, const DeviceMode& b) {
    return a.bits_per_pixel == b.bits_per_pixel && a.width == b.width && a.height == b.height &&
           a.frequency == b.frequency;
}

}  // namespace

SimulatedDisplays default_simulated_displays() {
    std::vector<DeviceMode> modes;
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1280, 720}, {1280, 800}, {1680, 1050}, {1920, 1080},
                                                             {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160}};
    for (const auto& [w, h] : sizes) {
        modes.push_back({.width = w, .height = h, .frequency = 60});
        modes.push_back({.width = w, .height = h, .frequency = 30});
    }
    SimulatedMonitor monitor{.device_name = "\\\\.\\DISPLAY1",
                             .friendly_name = "Quillmarsh simulated display",
                             .current = {.width = 1920, .height = 1080, .frequency = 60},
                             .primary = true,
                             .modes = std::move(modes)};
    return SimulatedDisplays{.monitors = {std::move(monitor)}};
}

void simulate_displays(std::optional<SimulatedDisplays> sim) {
    std::lock_guard lock(machine().mutex);
    machine().installed = std::move(sim);
}

std::optional<SimulatedDisplays> installed_displays() {
    std::lock_guard lock(machine().mutex);
    return machine().installed;
}

SimulatedDisplays simulated_displays() {
    auto& m = machine();
    std::lock_guard lock(m.mutex);
    auto* sim = simulation_locked(m);
    return sim != nullptr ? *sim : SimulatedDisplays{};
}

void change_mode_outside(std::string_view device, DeviceMode mode) {
    auto& m = machine();
    std::lock_guard lock(m.mutex);
    auto* sim = simulation_locked(m);
    if (sim == nullptr) return;
    if (auto* monitor = find_monitor(*sim, device)) {
        mode.x = monitor->current.x;
        mode.y = monitor->current.y;
        monitor->current = mode;
    }
}

Result<std::vector<MonitorHandle>> enum_display_monitors() {
    auto& m = machine();
    std::lock_guard lock(m.mutex);
    auto* sim = simulation_locked(m);
    std::vector<MonitorHandle> handles;
    if (sim == nullptr) {
        auto monitors = x11::list_x_monitors();
        if (!monitors) return fail("the X display is gone");
        for (std::size_t i = 0; i < monitors->size(); ++i) handles.push_back(static_cast<MonitorHandle>(i + 1));
        return handles;
    }
    if (sim->enumeration_fails) return fail("the display configuration cannot be read (os error 1460)");
    for (std::size_t i = 0; i < sim->monitors.size(); ++i) handles.push_back(static_cast<MonitorHandle>(i + 1));
    return handles;
}

std::optional<MonitorInfo> get_monitor_info(MonitorHandle handle) {
    auto& m = machine();
    std::unique_lock lock(m.mutex);
    auto* sim = simulation_locked(m);
    if (handle == 0) return std::nullopt;
    if (sim == nullptr) {
        lock.unlock();
        auto monitors = x11::list_x_monitors();
        if (!monitors || handle > monitors->size()) return std::nullopt;
        const auto& x = (*monitors)[handle - 1];
        return MonitorInfo{x.device_name, x.rect, x.primary};
    }
    if (handle > sim->monitors.size() || sim->monitors[handle - 1].info_unreadable) return std::nullopt;
    const auto& monitor = sim->monitors[handle - 1];
    return MonitorInfo{monitor.device_name, rect_of(monitor), monitor.primary};
}

std::optional<MonitorHandle> monitor_from_point(std::int32_t x, std::int32_t y) {
    auto handles = enum_display_monitors();
    if (!handles) return std::nullopt;
    for (auto handle : *handles) {
        auto info = get_monitor_info(handle);
        if (info && x >= info->monitor.left && x < info->monitor.right && y >= info->monitor.top &&
            y < info->monitor.bottom) {
            return handle;
        }
    }
    return std::nullopt;
}

std::optional<DeviceMode> current_display_mode(std::string_view device) {
    auto& m = machine();
    std::unique_lock lock(m.mutex);
    auto* sim = simulation_locked(m);
    if (sim == nullptr) {
        lock.unlock();
        return x11::x_current_mode(std::string(device));
    }
    auto* monitor = find_monitor(*sim, device);
    if (monitor == nullptr || monitor->mode_unreadable) return std::nullopt;
    return monitor->current;
}

std::optional<DeviceMode> display_mode(std::string_view device, std::uint32_t number) {
    auto& m = machine();
    std::unique_lock lock(m.mutex);
    auto* sim = simulation_locked(m);
    if (sim == nullptr) {
        lock.unlock();
        return x11::x_mode(std::string(device), number);
    }
    auto* monitor = find_monitor(*sim, device);
    if (monitor == nullptr || number >= monitor->modes.size()) return std::nullopt;
    return monitor->modes[number];
}

int change_display_settings(std::string_view device, const DeviceMode* mode, std::uint32_t flags) {
    auto& m = machine();
    std::unique_lock lock(m.mutex);
    auto* sim = simulation_locked(m);
    if (sim == nullptr) {
        lock.unlock();
        return x11::x_change_mode(std::string(device), mode);
    }
    (void)flags;  // every simulated change is temporary: the stored mode stays
    auto* monitor = find_monitor(*sim, device);
    if (monitor == nullptr) return kDispChangeFailed;
    if (!sim->change_results.empty()) {
        const int result = sim->change_results.front();
        sim->change_results.erase(sim->change_results.begin());
        if (result != kDispChangeSuccessful) return result;
    }
    if (!monitor->stored) monitor->stored = monitor->current;
    DeviceMode next = mode != nullptr ? *mode : *monitor->stored;
    if (mode != nullptr && std::none_of(monitor->modes.begin(), monitor->modes.end(),
                                        [&](const DeviceMode& known) { return same_mode(known, *mode); })) {
        return kDispChangeBadMode;
    }
    next.x = monitor->current.x;
    next.y = monitor->current.y;
    next.fields = 0;
    monitor->current = next;
    ++sim->changes_made;
    return kDispChangeSuccessful;
}

std::optional<std::string> friendly_name(std::string_view device) {
    auto& m = machine();
    std::unique_lock lock(m.mutex);
    auto* sim = simulation_locked(m);
    if (sim == nullptr) {
        lock.unlock();
        auto monitors = x11::list_x_monitors();
        if (!monitors) return std::nullopt;
        for (const auto& x : *monitors) {
            if (x.device_name == device) return x.friendly_name;
        }
        return std::nullopt;
    }
    auto* monitor = find_monitor(*sim, device);
    if (monitor == nullptr) return std::nullopt;
    return monitor->friendly_name;
}

}  // namespace quillmarsh::platform::displays
