#pragma once

// Hands the devices' raw motion to the pointer; the pointer sends it only in relative mode. While the
// pointer is pinned the window sees no clicks, so the devices' own button edges stand in for them.

#include <utility>

#include "input/pointer.hpp"
#include "quillmarsh/platform/raw_motion.hpp"

namespace quillmarsh::viewer::input {

// Call when the source's descriptor is readable.
void feed_raw_motion(platform::raw_motion::RawMotionSource& source, Pointer& pointer);
// Button edges as clicks at `at` (client pixels), wheel buttons as notches. Only while the pointer is
// pinned: otherwise the window has these clicks itself.
void feed_raw_buttons(platform::raw_motion::RawMotionSource& source, Pointer& pointer, std::pair<double, double> at);

}  // namespace quillmarsh::viewer::input
