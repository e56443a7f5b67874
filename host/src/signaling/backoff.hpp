#pragma once

#include <chrono>
#include <string>

namespace quillmarsh::host::signaling {

inline constexpr std::chrono::seconds kFirstBackoff{1};
inline constexpr std::chrono::seconds kLongestBackoff{30};

// The wait after the one that kept failing: doubled, never beyond 30 s.
std::chrono::seconds next_backoff(std::chrono::seconds delay);

// "1s", "30s": the delay as the reconnect warning writes it.
std::string backoff_text(std::chrono::seconds delay);

}  // namespace quillmarsh::host::signaling
