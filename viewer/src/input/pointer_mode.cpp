#include "input/pointer_mode.hpp"

namespace quillmarsh::viewer::input {

PointerModeDecision decide_pointer_mode(const PointerModeInputs& in) {
    const bool locked = in.locked && in.focused && !in.held_by_interface;
    const bool dwell = in.entered_at_ms != 0 && in.now_ms - in.entered_at_ms >= kAutoRelativeDwellMs;
    const bool automatic = in.auto_mode && in.host_cursor_hidden && (in.relative || (in.inside && dwell));
    const bool relative = in.focused && !in.held_by_interface && (in.right_drag || (!in.released && (locked || automatic)));
    return {relative, locked};
}

}  // namespace quillmarsh::viewer::input
