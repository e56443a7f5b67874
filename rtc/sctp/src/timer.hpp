#pragma once

#include <algorithm>
#include <optional>

#include "quillmarsh/rtc/sctp/association.hpp"

namespace quillmarsh::rtc::sctp {

// A protocol timer: runs for a duration from start(), doubles it (up to `max`) each time it expires,
// and gives up after `max_restarts` expiries without a fresh start.
class Timer {
public:
    enum class Expiry { NotYet, Expired, GaveUp };

    Timer(Duration max, int max_restarts) : max_(max), max_restarts_(max_restarts) {}

    void start(Instant now, Duration duration) {
        duration_ = std::min(duration, max_);
        deadline_ = now + duration_;
        expirations_ = 0;
    }
    // Runs on for a new duration, keeping the count of expiries.
    void restart(Instant now, Duration duration) {
        duration_ = std::min(duration, max_);
        deadline_ = now + duration_;
    }
    void stop() { deadline_.reset(); }
    // The peer showed it is alive: the count of expiries starts over, the deadline stays.
    void reset_expirations() { expirations_ = 0; }

    // On expiry the timer runs again with the doubled duration, unless that was one expiry too many.
    Expiry handle_timeout(Instant now) {
        if (!deadline_ || now < *deadline_) return Expiry::NotYet;
        if (++expirations_ > max_restarts_) {
            deadline_.reset();
            return Expiry::GaveUp;
        }
        duration_ = std::min(duration_ * 2, max_);
        deadline_ = now + duration_;
        return Expiry::Expired;
    }

    bool running() const { return deadline_.has_value(); }
    std::optional<Instant> deadline() const { return deadline_; }
    int expirations() const { return expirations_; }

private:
    Duration max_;
    int max_restarts_;
    Duration duration_{};
    std::optional<Instant> deadline_;
    int expirations_ = 0;
};

}  // namespace quillmarsh::rtc::sctp
