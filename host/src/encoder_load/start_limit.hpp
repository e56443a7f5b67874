#pragma once

// A stream that plans pictures larger than the encoder kept up with before starts smaller.

#include <cstdint>
#include <optional>

#include "encoder_load/encoder_limits.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::encoder_load {

inline constexpr std::uint64_t kLimitTooOldSeconds = 1'209'601;  // two weeks and a second

struct PlannedPicture {
    std::uint32_t width = 0, height = 0;  // even
    bool hevc = false;
    std::uint32_t fps = 0;  // the frame-rate limit
};

// The height to start at, when lower than the plan's: only the store's first entry for the codec and
// rate counts, and only while younger than two weeks and a second (any age with the clock before 1970).
std::optional<std::uint32_t> remembered_start_height(LimitsStore& store, const PlannedPicture& planned,
                                                     std::uint64_t unix_now);

// Caps the stream at the remembered height, so the load monitor may raise it again after two good windows.
void apply_start_limit(session::StreamControls& controls, const PlannedPicture& planned);

}  // namespace quillmarsh::host::encoder_load
