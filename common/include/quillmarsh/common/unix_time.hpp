#pragma once

#include <cstdint>

namespace quillmarsh {

// Milliseconds since 1970-01-01 UTC from the system's clock; 0 before 1970.
std::uint64_t unix_time_ms();
// Whole seconds since 1970-01-01 UTC from the system's clock; 0 before 1970.
std::uint64_t unix_time_seconds();

}  // namespace quillmarsh
