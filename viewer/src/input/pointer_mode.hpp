#pragma once

// When the pointer goes relative: a right-button drag always; a click in the video in "relative"
// mode until focus or the interface takes it; in "auto" mode 300 ms after the pointer entered the
// video while the host hides its cursor, and then as long as it stays hidden.

#include <chrono>
#include <cstdint>

namespace quillmarsh::viewer::input {

inline constexpr std::int64_t kAutoRelativeDwellMs = 300;

struct PointerModeInputs {
    bool focused = false;             // foreground window with the keyboard focus
    bool inside = false;              // the cursor is over the video
    bool held_by_interface = false;   // the page or its interface takes the input
    std::int64_t entered_at_ms = 0;   // 0: not yet
    std::int64_t now_ms = 0;
    bool right_drag = false;
    bool released = false;
    bool locked = false;
    bool auto_mode = false;
    bool host_cursor_hidden = false;
    bool relative = false;            // the current mode
};

struct PointerModeDecision {
    bool relative = false;
    bool locked = false;
    friend bool operator==(const PointerModeDecision&, const PointerModeDecision&) = default;
};

PointerModeDecision decide_pointer_mode(const PointerModeInputs& in);

}  // namespace quillmarsh::viewer::input
