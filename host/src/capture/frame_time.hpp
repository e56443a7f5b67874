#pragma once

// The capture instant of a frame from its system-relative time (100 ns units on the performance
// counter's clock).

#include <cstdint>
#include <optional>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::capture {

// `now` when the frame time is missing, not positive, later than the counter, or older than `now`.
runtime::Instant frame_time_to_instant(std::optional<std::int64_t> frame_time, std::optional<std::int64_t> counter,
                                       std::int64_t frequency, runtime::Instant now);
// The same, reading the counter and the monotonic clock now.
runtime::Instant frame_time_to_instant(std::optional<std::int64_t> frame_time);

}  // namespace quillmarsh::host::capture
