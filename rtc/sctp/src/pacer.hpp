#pragma once

#include <algorithm>
#include <optional>

#include "quillmarsh/rtc/sctp/association.hpp"

namespace quillmarsh::rtc::sctp {

// Spreads what the congestion window allows over the smoothed round trip, so that a window's worth
// never leaves in one burst faster than the path drains: a byte bucket filled at the pacing rate,
// holding at most a short burst.
class Pacer {
public:
    // No rate: nothing is held back.
    void set_rate(std::optional<double> bytes_per_second, double burst_bytes) {
        if (!rate_) tokens_ = burst_bytes;  // pacing starts with a full bucket
        rate_ = bytes_per_second;
        burst_ = burst_bytes;
        tokens_ = std::min(tokens_, burst_);
    }
    bool may_send(Instant now) {
        refill(now);
        return !rate_ || tokens_ > 0;
    }
    void on_sent(Instant now, std::size_t bytes) {
        refill(now);
        if (rate_) tokens_ -= static_cast<double>(bytes);
    }
    // When may_send() turns true again, if it was false when last asked.
    std::optional<Instant> next_send() const {
        if (!rate_ || tokens_ > 0) return std::nullopt;
        auto wait = std::chrono::duration<double>((1.0 - tokens_) / *rate_);
        return last_ + std::chrono::ceil<Duration>(wait);
    }

private:
    void refill(Instant now) {
        if (rate_ && now > last_)
            tokens_ = std::min(burst_, tokens_ + *rate_ * std::chrono::duration<double>(now - last_).count());
        last_ = std::max(last_, now);
    }

    std::optional<double> rate_;
    double burst_ = 0;
    double tokens_ = 0;
    Instant last_{};
};

}  // namespace quillmarsh::rtc::sctp
