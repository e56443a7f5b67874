#pragma once

#include <chrono>

namespace quillmarsh {

// The monotonic time every layer takes as `now`; the runtime's clock (real or virtual) gives it.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
// Calendar time, for what a peer reads as a date (RTCP's NTP times); also from the runtime's clock.
using WallTime = std::chrono::system_clock::time_point;

}  // namespace quillmarsh
