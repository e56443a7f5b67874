#include "signaling/backoff.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quillmarsh::host::signaling {

std::chrono::seconds next_backoff(std::chrono::seconds delay) {
    return std::min(delay * 2, kLongestBackoff);
}

std::string backoff_text(std::chrono::seconds delay) { return fmt::format("{}s", delay.count()); }

}  // namespace quillmarsh::host::signaling
