#pragma once

// What `status` uses of screen capture and of the video encoders.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/session_display.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::host::ports {

using records::MonitorInfo;

// What a session changed of the desktop, so that it can be put back: the display module's state, and
// its restore.
using SessionDisplay = display::SessionDisplayState;
using display::restore_session_display;

// The cursor as the viewer draws it.
struct CursorShape {
    std::optional<std::vector<std::uint8_t>> png;  // none: no image, or the shape last sent
    double hot_x = 0, hot_y = 0, width = 0, height = 0;
    std::uint64_t identity = 0;
    bool visible = false;
};

struct PointerPosition {
    std::int32_t x = 0, y = 0;
};

// The session's desktop-mode operations take the state locked by the caller. The defaults are the
// display module's.
class Displays {
public:
    virtual ~Displays() = default;
    virtual Result<std::vector<MonitorInfo>> list_displays() = 0;
    // Whether the displays can be streamed as one picture (more than one real display).
    virtual bool has_all_displays_bounds(const std::vector<MonitorInfo>& displays) = 0;

    // Changes the desktop mode to suit the viewer's screen; the desktop's resulting size.
    virtual Result<std::pair<std::uint32_t, std::uint32_t>> match_display_to_viewer(SessionDisplay& display,
                                                                                     std::uint32_t choice,
                                                                                     std::uint32_t width,
                                                                                     std::uint32_t height,
                                                                                     std::uint32_t height_cap);
    // Gives the desktop back the host's own layout.
    virtual Result<void> apply_host_display_layout(SessionDisplay& display);
    // Puts back what the session changed and matches display `index` (all: 4294967295) again.
    virtual Result<void> rematch_session_display(SessionDisplay& display, std::uint32_t index);
    // Blocking; none when the cursor cannot be read.
    virtual std::optional<CursorShape> capture_cursor_shape(std::optional<std::uint64_t> last_sent);
    // Blocking; the pointer in physical screen pixels, none when it cannot be read.
    virtual std::optional<PointerPosition> pointer_position();
};

// Raised by the sign-in screen's reader when its picture stream ends; only the session's
// sign-in screen watcher clears it.
inline std::atomic<bool>& sign_in_capture_ended() {
    static std::atomic<bool> ended{false};
    return ended;
}

// Whether screen capture can leave the cursor out of the picture; X11 capture draws it only on request.
inline bool cursor_exclusion_supported() { return true; }

}  // namespace quillmarsh::host::ports
