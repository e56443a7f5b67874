#pragma once

// RandR 1.5 monitors of the X display, and their modes through each monitor's CRTC.

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/platform/displays.hpp"

namespace quillmarsh::platform::x11 {

struct XMonitor {
    std::string device_name;  // \\.\DISPLAY<n>, n from 1 in RandR order
    std::string friendly_name;  // the monitor's name atom
    displays::Rect rect;
    bool primary = false;
};

// None when there is no X display.
std::optional<std::vector<XMonitor>> list_x_monitors();
std::optional<displays::DeviceMode> x_current_mode(const std::string& device);
std::optional<displays::DeviceMode> x_mode(const std::string& device, std::uint32_t number);
int x_change_mode(const std::string& device, const displays::DeviceMode* mode);

}  // namespace quillmarsh::platform::x11
