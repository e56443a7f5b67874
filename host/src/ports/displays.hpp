#pragma once

// What `status` uses of screen capture and of the video encoders.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/session_display.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::ports {

struct MonitorInfo {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1.0;
    bool primary = false;
    std::uint32_t number = 0;  // the display number of its device name
};

class Displays {
public:
    virtual ~Displays() = default;
    virtual Result<std::vector<MonitorInfo>> list_displays() = 0;
    // Whether the displays can be streamed as one picture (more than one real display).
    virtual bool has_all_displays_bounds(const std::vector<MonitorInfo>& displays) = 0;
};

// What a session changed of the desktop, so that it can be put back: the display module's state, and
// its restore.
using SessionDisplay = display::SessionDisplayState;
using display::restore_session_display;

// Whether screen capture can leave the cursor out of the picture; X11 capture draws it only on request.
inline bool cursor_exclusion_supported() { return true; }

}  // namespace quillmarsh::host::ports
