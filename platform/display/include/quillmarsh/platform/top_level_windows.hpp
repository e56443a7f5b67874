#pragma once

// The desktop's top-level windows (EnumWindows, GetWindowRect, MonitorFromWindow, SetWindowPos).
// The X display's top-level windows answer, unless a test or the demo installed simulated ones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/platform/displays.hpp"

namespace quillmarsh::platform::windows {

using WindowHandle = std::uint64_t;

struct WindowInfo {
    bool visible = true;
    bool minimised = false;
    bool maximised = false;
    bool tool_window = false;
    std::string class_name;
    displays::Rect rect;
};

// In z-order, as EnumWindows reports them.
std::vector<WindowHandle> enum_windows();
// None when the handle is no window (any more).
std::optional<WindowInfo> window_info(WindowHandle window);
// The device name of the monitor the window is mostly on; none when it is on none.
std::optional<std::string> monitor_of_window(WindowHandle window);
// Moves and resizes; false when the window is gone.
bool set_window_pos(WindowHandle window, displays::Rect rect);

struct SimulatedWindow {
    WindowHandle handle = 0;
    WindowInfo info;
};
void simulate_windows(std::vector<SimulatedWindow> windows);

}  // namespace quillmarsh::platform::windows
