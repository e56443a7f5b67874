#pragma once

// The X display's top-level windows: the root's children, their places, and moving them.

#include <optional>
#include <vector>

#include "quillmarsh/platform/top_level_windows.hpp"

namespace quillmarsh::platform::x11 {

// None when there is no X display; else top first, as EnumWindows lists them.
std::optional<std::vector<windows::WindowHandle>> x_top_level_windows();
std::optional<windows::WindowInfo> x_window_info(windows::WindowHandle window);
bool x_move_window(windows::WindowHandle window, displays::Rect rect);

}  // namespace quillmarsh::platform::x11
