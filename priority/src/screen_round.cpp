#include "screen_round.hpp"

#include <algorithm>

namespace quillmarsh::priority {

RoundWrite ScreenRound::step(ScreenClock::time_point now, bool locked, std::vector<std::uint8_t>* copied) {
    if (!locked) return RoundWrite::Stop;
    if (copied != nullptr && *copied != previous_) {
        std::swap(previous_, *copied);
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
