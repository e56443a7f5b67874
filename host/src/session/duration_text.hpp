#pragma once

#include <chrono>
#include <string>

namespace quillmarsh::host::session {

// "1.5s", "16.666667ms", "250µs", "0ns": the largest unit with a non-zero whole part, no trailing zeros.
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace quillmarsh::host::session
