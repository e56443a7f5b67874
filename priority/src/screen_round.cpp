#include "screen_round.hpp"

#include <algorithm>

namespace quillmarsh::priority {

RoundWrite ScreenRound::step(ScreenClock::time_point now, bool locked,
                             std::optional<std::span<const std::uint8_t>> copied) {
    if (!locked) return RoundWrite::Stop;
    const bool changed = copied && !std::equal(copied->begin(), copied->end(), previous_.begin(), previous_.end());
    if (changed) {
        previous_.assign(copied->begin(), copied->end());
        last_write_ = now;
        return RoundWrite::Picture;
    }
    if (now - last_write_ >= kKeepAliveAfter) {
        last_write_ = now;
        return RoundWrite::KeepAlive;
    }
    return RoundWrite::Nothing;
}

ScreenClock::duration pause_after(ScreenClock::time_point start, ScreenClock::time_point now) {
    return std::max<ScreenClock::duration>(kRoundPeriod - (now - start), kShortestPause);
}

}  // namespace quillmarsh::priority
