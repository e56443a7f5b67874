#include "quillmarsh/runtime/clock.hpp"

#include <condition_variable>
#include <thread>

#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::runtime {

void Clock::arm(detail::WaitNode& node, Instant when) {
    bool earliest = false;
    {
        std::lock_guard lock(mutex_);
        if (node.clock == this && node.timer->first == when) return;
        if (node.clock == this) timers_.erase(node.timer);
        node.clock = nullptr;
        if (when <= now()) {
            node.parker->wake();
            return;
        }
        node.timer = timers_.emplace(when, &node);
        node.clock = this;
        earliest = node.timer == timers_.begin();
    }
    if (earliest) earliest_changed();
}

void Clock::disarm(detail::WaitNode& node) {
    std::lock_guard lock(mutex_);
    if (node.clock != this) return;
    timers_.erase(node.timer);
    node.clock = nullptr;
}

std::optional<Instant> VirtualClock::next_timer() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first;
}

void Clock::fire_due_locked(Instant at) {
    while (!timers_.empty() && timers_.begin()->first <= at) {
        detail::WaitNode* node = timers_.begin()->second;
        timers_.erase(timers_.begin());
        // Until the wake is done the waiter's disarm still sees this clock and waits for the lock,
        // so its frame (the node and the parker) cannot go under us.
        node->parker->wake();
        node->clock = nullptr;
    }
}

namespace {

// The steady clock, with one thread that sleeps until the earliest timer.
class SteadyClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }

private:
    void earliest_changed() override {
        std::call_once(started_, [this] {
            spawn_named_thread("timer", [this] { run(); }).detach();
        });
        // A loop that re-arms the same deadline on every turn would otherwise wake the thread each time.
        std::lock_guard lock(mutex_);
        if (!timers_.empty() && timers_.begin()->first < sleeping_until_) changed_.notify_one();
    }

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                sleeping_until_ = Instant::max();
                changed_.wait(lock);
            } else {
                const Instant next = timers_.begin()->first;  // a copy: the timer may go while we wait
                sleeping_until_ = next;
                changed_.wait_until(lock, next);
            }
            sleeping_until_ = Instant::min();  // awake: it looks at the timers before it sleeps again
            fire_due_locked(now());
        }
    }

    std::once_flag started_;
    std::condition_variable changed_;
    Instant sleeping_until_ = Instant::min();  // under mutex_
};

Clock& steady_clock() {
    // Never destroyed: its thread may still be waiting when the process exits.
    static SteadyClock* clock = new SteadyClock;
    return *clock;
}

std::atomic<Clock*> installed{nullptr};
std::atomic<VirtualClock*> installed_virtual{nullptr};

}  // namespace

Clock& clock() {
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : steady_clock();
}

VirtualClock* virtual_clock() { return installed_virtual.load(std::memory_order_acquire); }

VirtualClock::VirtualClock(Instant start)
    : now_(start.time_since_epoch().count()), start_(start), previous_(installed.exchange(this)) {
    installed_virtual.store(this);
}

VirtualClock::~VirtualClock() {
    installed.store(previous_);
    installed_virtual.store(dynamic_cast<VirtualClock*>(previous_));
}

Instant VirtualClock::now() const { return Instant(Duration(now_.load(std::memory_order_acquire))); }

WallTime VirtualClock::wall_now() const {
    return kVirtualWallStart + std::chrono::duration_cast<WallTime::duration>(now() - start_);
}

void VirtualClock::advance(Duration by) {
    std::lock_guard lock(mutex_);
    const Instant target = now() + by;
    while (!timers_.empty() && timers_.begin()->first <= target) {
        const Instant at = timers_.begin()->first;
        now_.store(std::max(at, now()).time_since_epoch().count(), std::memory_order_release);
        fire_due_locked(at);
    }
    now_.store(target.time_since_epoch().count(), std::memory_order_release);
}

bool VirtualClock::advance_to_next_timer() {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return false;
    const Instant at = timers_.begin()->first;
    if (at > now()) now_.store(at.time_since_epoch().count(), std::memory_order_release);
    fire_due_locked(at);
    return true;
}

}  // namespace quillmarsh::runtime
