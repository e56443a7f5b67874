#pragma once

// The capability switches a window gives the page: every one on but two the system decides.

#include <cstdint>

#include "bridge/to_ui.hpp"

namespace quillmarsh::viewer::bridge {

// The update window only outside a package (a packaged app is updated by its store); touch where the
// system takes at least one touch point.
UiCapabilities window_capabilities(bool packaged, std::uint32_t touch_points);

// The same, as this machine answers: its package identity and its touch screens.
UiCapabilities system_window_capabilities();

}  // namespace quillmarsh::viewer::bridge
