#pragma once

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::rtc {

// The monotonic time every sans-I/O layer of the stack takes as `now`.
using quillmarsh::Duration;
using quillmarsh::Instant;

}  // namespace quillmarsh::rtc
