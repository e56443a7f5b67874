#pragma once

// Per-picture instants for the latency bench. QUILLMARSH_STAGE_LOG, read once, names a file that
// gets one line "<stage> <rtp timestamp> <wall clock µs>" per call; without it a call tests one flag.

#include <cstdint>
#include <string_view>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::runtime::stage_log {

bool enabled();
// `at` on the process clock, written as the calendar time it was.
void record(std::string_view stage, std::uint32_t rtp_timestamp, Instant at);

}  // namespace quillmarsh::runtime::stage_log
