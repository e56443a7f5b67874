#pragma once

// Sleeps, deadlines, intervals and time limits, all on the process clock (clock.hpp).
//
//   co_await sleep(15s);
//   co_await sleep_until(deadline);
//   select(events.recv(), sleep_until(recovery_deadline))  // std::optional<Instant>: none never fires
//   Interval status_tick(2s, MissedTicks::Burst);      // first tick at once
//   co_await status_tick.tick();                        // or a branch of select
//   Result<Reply> r = co_await timeout(60s, read_reply());  // TimedOut when the limit passes first

#include <exception>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::runtime {

// What a finished sleep yields (a select branch can tell it apart by type).
struct Elapsed {};

namespace detail {

struct SleepPoller {
    using value_type = Elapsed;
    Instant deadline;

    std::optional<Elapsed> poll(WaitNode& node) const {
        Clock& c = clock();
        if (c.now() >= deadline) {
            disarm(node);
            return Elapsed{};
        }
        c.arm(node, deadline);
        return std::nullopt;
    }
    void disarm(WaitNode& node) const {
        if (Clock* armed = node.clock.load()) armed->disarm(node);
    }
};

}  // namespace detail

inline Source<detail::SleepPoller> sleep_until(Instant deadline) { return Source(detail::SleepPoller{deadline}); }
inline Source<detail::SleepPoller> sleep(Duration duration) { return sleep_until(now() + duration); }
// Fires at the deadline when there is one, never when there is none (a select branch).
inline Source<detail::OnlyIfPoller<detail::SleepPoller>> sleep_until(std::optional<Instant> deadline) {
    return Source(detail::OnlyIfPoller<detail::SleepPoller>{{deadline.value_or(Instant{})}, deadline.has_value()});
}

// What an interval does with ticks that fell due while nobody waited for them.
enum class MissedTicks {
    Burst,  // deliver each missed tick at once, one after the other, until caught up
    Skip,   // deliver one, then go on at the next tick of the original schedule
    Delay,  // deliver one, then restart the schedule one period from now
};

class Interval;

namespace detail {

struct TickPoller {
    using value_type = Instant;
    Interval* interval;
    std::optional<Instant> poll(WaitNode& node) const;
    void disarm(WaitNode& node) const { SleepPoller{}.disarm(node); }
};

}  // namespace detail

// A periodic timer owned by one task. Its first tick is due at `first` (now by default).
class Interval {
public:
    explicit Interval(Duration period, MissedTicks missed = MissedTicks::Burst) : Interval(now(), period, missed) {}
    Interval(Instant first, Duration period, MissedTicks missed) : next_(first), period_(period), missed_(missed) {}

    // The next tick; yields the instant the tick was scheduled for. The Interval must outlive it.
    Source<detail::TickPoller> tick() { return Source(detail::TickPoller{this}); }
    // Restarts the schedule: the next tick is one period from now.
    void reset() { next_ = now() + period_; }
    Duration period() const { return period_; }
    Instant next_tick() const { return next_; }

private:
    friend struct detail::TickPoller;
    Instant next_;
    Duration period_;
    MissedTicks missed_;
};

inline std::optional<Instant> detail::TickPoller::poll(WaitNode& node) const {
    Clock& c = clock();
    const Instant now = c.now();
    Interval& iv = *interval;
    if (now < iv.next_) {
        c.arm(node, iv.next_);
        return std::nullopt;
    }
    disarm(node);
    const Instant due = iv.next_;
    switch (iv.missed_) {
    case MissedTicks::Burst:
        iv.next_ += iv.period_;
        break;
    case MissedTicks::Skip:
        iv.next_ += iv.period_ * ((now - due) / iv.period_ + 1);
        break;
    case MissedTicks::Delay:
        iv.next_ = now + iv.period_;
        break;
    }
    return due;
}

namespace detail {

// Runs `work` until it completes or `deadline` passes, whichever comes first; true when it
// completed. On the deadline the work is cancelled and awaited before this returns.
awaitable<bool> finish_before(awaitable<void> work, Instant deadline);

template <class T>
awaitable<void> store_outcome(awaitable<T> work, std::optional<Stored<T>>& value, std::exception_ptr& error) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            value.emplace();
        } else {
            value.emplace(co_await std::move(work));
        }
    } catch (...) {
        error = std::current_exception();
    }
}

}  // namespace detail

inline Error timed_out_error() { return Error("timed out", ErrorKind::TimedOut); }

// `work` with a time limit: its value, or a TimedOut error when the deadline comes first (the work
// is then cancelled at its current await). Exceptions of the work pass through.
template <class T>
awaitable<Result<T>> timeout_at(Instant deadline, awaitable<T> work) {
    std::optional<detail::Stored<T>> value;
    std::exception_ptr error;
    const bool completed = co_await detail::finish_before(detail::store_outcome(std::move(work), value, error), deadline);
    if (!completed) co_return std::unexpected(timed_out_error());
    if (error) std::rethrow_exception(error);
    if constexpr (std::is_void_v<T>) {
        co_return Result<void>{};
    } else {
        co_return std::move(*value);
    }
}

template <class T>
awaitable<Result<T>> timeout(Duration limit, awaitable<T> work) {
    return timeout_at(now() + limit, std::move(work));
}

}  // namespace quillmarsh::runtime
