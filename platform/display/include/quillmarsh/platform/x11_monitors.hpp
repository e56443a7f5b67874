#pragma once

// RandR 1.5 monitors of the X display, and their modes through each monitor's CRTC.

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/platform/displays.hpp"

typedef struct _XDisplay Display;

namespace quillmarsh::platform::x11 {

struct XMonitor {
    std::string device_name;  // \\.\DISPLAY<n>, n from 1 in RandR order
    std::string friendly_name;  // the monitor's name atom
    displays::Rect rect;
    bool primary = false;
};

// Windows always has a primary display: where X names none, the one at 0,0 (else the first) is it.
void mark_primary_where_none(std::vector<XMonitor>& monitors);
// The monitors in RandR order, one of them primary; the caller holds the extensions lock.
std::vector<XMonitor> list_monitors_on(Display* dpy);
// None when there is no X display.
std::optional<std::vector<XMonitor>> list_x_monitors();
std::optional<displays::DeviceMode> x_current_mode(const std::string& device);
std::optional<displays::DeviceMode> x_mode(const std::string& device, std::uint32_t number);
int x_change_mode(const std::string& device, const displays::DeviceMode* mode);

}  // namespace quillmarsh::platform::x11
