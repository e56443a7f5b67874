#pragma once

#include <chrono>

namespace quillmarsh::rtc {

// The monotonic time every sans-I/O layer of the stack takes as `now`.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

}  // namespace quillmarsh::rtc
