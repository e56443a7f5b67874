#pragma once

// Monitors and their display modes. On an X display these are the RandR 1.5 monitors, named
// \\.\DISPLAY<n> in RandR order, with modes read and set through each monitor's CRTC. Without an
// X display, and whenever a test installs one, the simulated machine answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::displays {

// Stands for one monitor until the monitors change.
using MonitorHandle = std::uint32_t;

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct MonitorInfo {
    std::string device_name;
    Rect monitor;
    bool primary = false;
};

inline constexpr std::uint32_t kDmInterlaced = 0x2;
inline constexpr std::uint32_t kDmBitsPerPel = 0x40000;
inline constexpr std::uint32_t kDmPelsWidth = 0x80000;
inline constexpr std::uint32_t kDmPelsHeight = 0x100000;
inline constexpr std::uint32_t kDmDisplayFrequency = 0x400000;
inline constexpr std::uint32_t kCdsFullscreen = 0x4;

inline constexpr int kDispChangeSuccessful = 0;
inline constexpr int kDispChangeFailed = -1;
inline constexpr int kDispChangeBadMode = -2;

struct DeviceMode {
    std::uint32_t bits_per_pixel = 32;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frequency = 60;
    std::uint32_t display_flags = 0;
    std::uint32_t fields = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// In the order the machine reports them.
Result<std::vector<MonitorHandle>> enum_display_monitors();
std::optional<MonitorInfo> get_monitor_info(MonitorHandle monitor);
std::optional<MonitorHandle> monitor_from_point(std::int32_t x, std::int32_t y);
// The mode in force.
std::optional<DeviceMode> current_display_mode(std::string_view device);
// Mode numbers 0, 1, 2, ... until none.
std::optional<DeviceMode> display_mode(std::string_view device, std::uint32_t number);
// A DISP_CHANGE code. No mode: back to the stored mode.
int change_display_settings(std::string_view device, const DeviceMode* mode, std::uint32_t flags);
// The monitor's friendly name from the display configuration; none when no path matches.
std::optional<std::string> friendly_name(std::string_view device);

// The simulated machine.
struct SimulatedMonitor {
    std::string device_name;
    std::optional<std::string> friendly_name;
    DeviceMode current;
    bool primary = false;
    std::vector<DeviceMode> modes;
    bool info_unreadable = false;
    bool mode_unreadable = false;
    std::optional<DeviceMode> stored;  // the current mode when first changed
};

struct SimulatedDisplays {
    std::vector<SimulatedMonitor> monitors;
    bool enumeration_fails = false;
    // Results of the next mode changes, in order, before they succeed again.
    std::vector<int> change_results;
    std::uint32_t changes_made = 0;
};

// The simulated machine of a process without an X display: one 1920 x 1080 monitor.
SimulatedDisplays default_simulated_displays();
// Installs a simulated machine for every later call (nullopt: back to the X display, if any).
void simulate_displays(std::optional<SimulatedDisplays> machine);
// The machine a test installed, if any.
std::optional<SimulatedDisplays> installed_displays();
// The simulated machine as it is now (after the changes made to it).
SimulatedDisplays simulated_displays();
// Someone else changes a simulated monitor's mode.
void change_mode_outside(std::string_view device, DeviceMode mode);

}  // namespace quillmarsh::platform::displays
