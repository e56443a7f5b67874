#pragma once

// GetSystemMetrics(SM_MAXIMUMTOUCHES): how many points the system's touch screens take at once, 0
// without one. On this machine the direct-touch devices of DISPLAY's X server (XInput 2); a machine
// without a touch screen stands one in with QUILLMARSH_SIMULATED_TOUCH_POINTS set to a count.

#include <cstdint>

namespace quillmarsh::platform {

std::uint32_t maximum_touches();

}  // namespace quillmarsh::platform
