#pragma once

// Texts the window logs and shows about displays.

#include <string>
#include <vector>

#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::viewer::window {

// "ViewerDisplay { width: 1280, height: 720, scale: 1.5, refresh: 60 }"
std::string viewer_display_text(const records::ViewerDisplay& display);

// "{name} {width} × {height}" for each host display, "Display" for an unnamed one.
std::vector<std::string> display_label(const std::vector<records::MonitorInfo>& displays);

}  // namespace quillmarsh::viewer::window
