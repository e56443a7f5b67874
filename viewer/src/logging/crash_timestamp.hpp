#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmarsh::viewer::logging {

inline constexpr std::size_t kCrashTimestampLength = 24;

// "2026-12-16T01:02:03.456Z" from milliseconds since 1970 (earlier counts as 1970), into `out`
// (24 characters, no terminator). Allocates nothing, so signal handlers use it.
void format_crash_timestamp(std::int64_t unix_ms, char* out);
// The system clock in milliseconds since 1970, read without allocating.
std::int64_t unix_milliseconds();

}  // namespace quillmarsh::viewer::logging
