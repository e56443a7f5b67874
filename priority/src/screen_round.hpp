#pragma once

// One round of the screen helper, without I/O: given the time, the lock state, whether the secure
// desktop is in front and the copied picture, what to write.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillmarsh::priority {

using ScreenClock = std::chrono::steady_clock;

inline constexpr auto kRoundPeriod = std::chrono::milliseconds(66);
inline constexpr auto kShortestPause = std::chrono::milliseconds(5);
inline constexpr auto kKeepAliveAfter = std::chrono::milliseconds(500);

enum class RoundWrite { Nothing, Picture, KeepAlive, Stop };

class ScreenRound {
public:
    explicit ScreenRound(ScreenClock::time_point start) : last_write_(start - kKeepAliveAfter) {}

    // `copied` is the round's copy, or none when the desktop is not in front or the copy failed.
    // A changed picture is kept as previous(), which is what to write. Every write it asks for
    // is counted as done at `now`.
    RoundWrite step(ScreenClock::time_point now, bool locked, std::optional<std::span<const std::uint8_t>> copied);

    const std::vector<std::uint8_t>& previous() const { return previous_; }

private:
    ScreenClock::time_point last_write_;
    std::vector<std::uint8_t> previous_;
};

// The sleep after a round that began at `start`.
ScreenClock::duration pause_after(ScreenClock::time_point start, ScreenClock::time_point now);

}  // namespace quillmarsh::priority
