#pragma once

// The shell's pointer, key and motion settings applied to the window.

#include "pacing/even_motion.hpp"
#include "quillmarsh/json/value.hpp"
#include "win/window/input_entry_points.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

void apply_window_settings(WindowState& state, const json::Value& settings, const InputEntryPoints& input,
                           pacing::EvenMotionShared& pacing);

}  // namespace quillmarsh::viewer::window
