#include "win/window/window_settings.hpp"

#include <cmath>

namespace quillmarsh::viewer::window {
namespace {

bool flag(const json::Value& settings, const char* key) {
    const json::Value* v = settings.find(key);
    return v != nullptr && v->as_bool() != nullptr && *v->as_bool();
}

bool text_is(const json::Value& settings, const char* key, const char* text) {
    const json::Value* v = settings.find(key);
    return v != nullptr && v->as_string() != nullptr && *v->as_string() == text;
}

// A speed of 0 would lose all relative motion: only a finite positive number replaces 1.0.
double mouse_speed(const json::Value& settings) {
    const json::Value* v = settings.find("mouseSpeed");
    if (v == nullptr || !v->is_number()) return 1.0;
    const double speed = v->to_double();
    return std::isfinite(speed) && speed > 0 ? speed : 1.0;
}

}  // namespace

void apply_window_settings(WindowState& state, const json::Value& settings, const InputEntryPoints& input,
                           pacing::EvenMotionShared& pacing) {
    const bool swap = flag(settings, "swapCtrlCmd"), alt = flag(settings, "altCmd");
    if (swap != state.swap_ctrl_cmd.load() || alt != state.alt_cmd.load()) {
        input.release_modifier_keys();
        state.swap_ctrl_cmd = swap;
        state.alt_cmd = alt;
    }
    state.mouse_mode_auto = text_is(settings, "mouseMode", "auto");
    {
        const double speed = mouse_speed(settings);
        std::lock_guard guard(state.speed_lock);
        if (!(speed == state.mouse_speed)) {
            state.mouse_speed = speed;
            state.remainder_x = 0;
            state.remainder_y = 0;
        }
    }
    state.click_locks = text_is(settings, "mouseMode", "relative");
    if (!state.click_locks) state.pointer_locked = false;
    state.remote_cursor = flag(settings, "remoteCursor");
    if (text_is(settings, "motion", "instant")) {
        pacing.even_motion = false;
        pacing.even_delay_us = pacing::kNoDelay;
    } else {
        pacing.even_motion = true;
    }
    input.refresh_window_state();
    input.update_local_cursor();
}

}  // namespace quillmarsh::viewer::window
