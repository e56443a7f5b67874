#pragma once

// Watches the encoder's pace while a session streams and moves the picture height to what it
// keeps up with; remembers the sizes that held for the next session.

#include <chrono>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "encoder_load/encoder_limits.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::encoder_load {

inline constexpr auto kWindowLength = std::chrono::seconds(2);
inline constexpr std::uint32_t kLowestLoweredHeight = 720;
inline constexpr std::uint64_t kRewriteAfterSeconds = 86'400;

// One per encoder thread, owned by it alone.
struct EncodeWindow {
    std::optional<std::uint64_t> first_sequence;
    std::vector<double> samples;  // encode times, ms
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> key;
    std::optional<runtime::Instant> start;
    std::uint64_t last_sequence = 0;
    std::uint32_t counted = 0;
    std::uint32_t overload_streak = 0;
    std::uint32_t room_streak = 0;
};

struct PictureReport {
    std::uint32_t width = 0, height = 0;  // what the encoder produces
    bool hevc = false;
    std::uint32_t full_height = 0;        // the height without a cap
    std::uint64_t sequence = 0;           // capture sequence number
    std::chrono::nanoseconds encode_time{0};
};

// The 90th percentile of `samples` (sorted in place): index round((n - 1) * 0.9); 0 for none.
double encode_p90(std::vector<double>& samples);
// The hold-off after the n-th (from 0) verdict that the encoder is slow at any size.
std::chrono::seconds hold_off_after(std::uint32_t back_offs);

// Called by the encoder thread for each encoded picture it reads back.
void encoder_limit_monitor(EncodeWindow& window, session::StreamControls& stream, LimitsStore& store,
                           const PictureReport& picture);
void encoder_limit_monitor(EncodeWindow& window, session::StreamControls& stream, const PictureReport& picture);

}  // namespace quillmarsh::host::encoder_load
