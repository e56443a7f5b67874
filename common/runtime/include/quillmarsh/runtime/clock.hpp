#pragma once

// The one clock every timer and clock read of the programs goes through.
//
//   runtime::now()                 the current instant of the process clock
//   runtime::wall_now()            the calendar time at that instant
//   VirtualClock clock;            a test's clock: installed for its lifetime, starts at a fixed instant
//   clock.advance(10min);          fires every timer due on the way, in deadline order
//   clock.set_auto_advance(true);  Runtime::block_on jumps to the next timer whenever all tasks are idle

#include <atomic>
#include <optional>

#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

class Clock {
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock() = default;

    virtual Instant now() const = 0;
    virtual WallTime wall_now() const = 0;

    // Wakes the node's parker once now() reaches `when` (at once when it already has).
    void arm(detail::WaitNode& node, Instant when);
    void disarm(detail::WaitNode& node);

protected:
    // Called without the lock after a timer earlier than all others was armed.
    virtual void earliest_changed() {}
    // Wakes every timer due at `at`; the caller holds mutex_.
    void fire_due_locked(Instant at);

    mutable std::mutex mutex_;
    detail::TimerMap timers_;
};

// The process clock: the steady clock, unless a VirtualClock is installed.
Clock& clock();
inline Instant now() { return clock().now(); }
inline WallTime wall_now() { return clock().wall_now(); }

// A clock that moves only when told to. Constructing it installs it as the process clock;
// destroying it puts the previous clock back. Create it before the timers that should use it.
// Its calendar starts at kVirtualWallStart and moves with it.
class VirtualClock final : public Clock {
public:
    static constexpr WallTime kVirtualWallStart{std::chrono::seconds(1'767'225'600)};  // 2026-01-01 00:00 UTC

    explicit VirtualClock(Instant start = Instant{} + std::chrono::hours(24));
    ~VirtualClock() override;

    Instant now() const override;
    WallTime wall_now() const override;
    // Moves time forward by `by`, firing each due timer at its own deadline, in order.
    void advance(Duration by);
    // Jumps to the earliest timer and fires it; false when no timer is armed.
    bool advance_to_next_timer();
    // When the earliest armed timer is due, for a test that moves the clock exactly there.
    std::optional<Instant> next_timer() const;

    // With auto-advance on, a runtime driven by block_on with no worker threads jumps to the
    // next timer whenever nothing is ready to run and no blocking job is in flight.
    void set_auto_advance(bool on) { auto_advance_.store(on); }
    bool auto_advance() const { return auto_advance_.load(); }

private:
    std::atomic<Instant::rep> now_;
    Instant start_;
    std::atomic<bool> auto_advance_{false};
    Clock* previous_;
};

// The installed virtual clock, or nullptr when the process runs on the steady clock.
VirtualClock* virtual_clock();

}  // namespace quillmarsh::runtime
