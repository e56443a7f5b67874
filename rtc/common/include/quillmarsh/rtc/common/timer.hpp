#pragma once

// A retransmission timer as the stack's sans-I/O layers keep it: started at each send, it expires
// one interval later, and each start doubles the interval for the next one, up to a ceiling. An
// expiry after more restarts than the limit allows gives up. The owner restarts it when it sends
// again, and resets it when the answer comes.
//
//   Timer rto({.initial = 250ms, .max = 2s, .max_restarts = 6});
//   rto.start(now);                                  // sent: armed at now + interval
//   switch (rto.handle_timeout(now)) { case Timer::Expiry::Restart: resend, rto.start(now); ...
//   rto.reset();                                     // answered: back to the initial interval
//   rto.stop();                                      // nothing left waiting for an answer
//   std::optional<Instant> next = rto.deadline();    // part of the layer's poll_timeout

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::rtc {

class Timer {
public:
    struct Backoff {
        Duration initial;
        Duration max;
        std::uint32_t max_restarts = UINT32_MAX;  // starts after the first that an expiry still answers with Restart
    };
    enum class Expiry {
        NotDue,   // before the deadline, or not started
        Restart,  // expired: send again and start the timer
        GiveUp,   // expired once more than the limit allows; the timer is stopped
    };

    explicit Timer(Backoff backoff) : backoff_(backoff), interval_(backoff.initial) {}

    void start(Instant now) {
        deadline_ = now + interval_;
        interval_ = std::min(interval_ * 2, backoff_.max);
        ++starts_;
    }
    void stop() { deadline_.reset(); }
    // Back to the initial interval with no starts counted (an answer came). A running timer
    // keeps its deadline: another send may still be waiting for its own answer.
    void reset() {
        interval_ = backoff_.initial;
        starts_ = 0;
    }
    // What the next start waits (a measured round trip, for example); the backoff goes on from it.
    void set_interval(Duration interval) { interval_ = std::clamp(interval, Duration::zero(), backoff_.max); }

    Expiry handle_timeout(Instant now) {
        if (!deadline_ || now < *deadline_) return Expiry::NotDue;
        deadline_.reset();
        return starts_ > backoff_.max_restarts ? Expiry::GiveUp : Expiry::Restart;
    }

    bool running() const { return deadline_.has_value(); }
    std::optional<Instant> deadline() const { return deadline_; }
    // What the next start waits.
    Duration interval() const { return interval_; }
    std::uint32_t starts() const { return starts_; }

private:
    Backoff backoff_;
    Duration interval_;
    std::optional<Instant> deadline_;
    std::uint32_t starts_ = 0;
};

}  // namespace quillmarsh::rtc
