#pragma once

#include <algorithm>
#include <optional>

#include "quillmarsh/rtc/sctp/association.hpp"

namespace quillmarsh::rtc::sctp {

// The retransmission timeout from round-trip samples (RFC 4960 section 6.3.1).
class Rto {
public:
    Rto(Duration initial, Duration min, Duration max) : rto_(initial), min_(min), max_(max) {}

    void add_sample(Duration sample) {
        if (!srtt_) {
            srtt_ = sample;
            rttvar_ = sample / 2;
        } else {
            Duration delta = *srtt_ > sample ? *srtt_ - sample : sample - *srtt_;
            rttvar_ = (rttvar_ * 3 + delta) / 4;
            srtt_ = (*srtt_ * 7 + sample) / 8;
        }
        rto_ = std::clamp<Duration>(*srtt_ + 4 * rttvar_, min_, max_);
    }
    // After a retransmission timeout, until the next sample.
    void back_off() { rto_ = std::min(rto_ * 2, max_); }

    Duration value() const { return rto_; }
    std::optional<Duration> srtt() const { return srtt_; }

private:
    Duration rto_;
    Duration min_, max_;
    std::optional<Duration> srtt_;
    Duration rttvar_{};
};

}  // namespace quillmarsh::rtc::sctp
