#pragma once

// Hands the devices' raw motion to the pointer; the pointer sends it only in relative mode.

#include "input/pointer.hpp"
#include "quillmarsh/platform/raw_motion.hpp"

namespace quillmarsh::viewer::input {

// Call when the source's descriptor is readable.
void feed_raw_motion(platform::raw_motion::RawMotionSource& source, Pointer& pointer);

}  // namespace quillmarsh::viewer::input
