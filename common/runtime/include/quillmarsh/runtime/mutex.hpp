#pragma once

// An async mutex: waiting for it suspends the task, not the thread.
//
//   Mutex mutex;
//   auto guard = co_await mutex.lock();                    // Mutex::Guard, unlocks when dropped
//   std::optional<Mutex::Guard> g = co_await mutex.lock_for(5s);   // nullopt when time ran out
//
// Waiters are not served in arrival order: each unlock lets whichever waiter polls first take it.

#include <memory>
#include <mutex>
#include <optional>

#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::runtime {

namespace detail {

struct MutexState {
    std::mutex mutex;
    bool locked = false;
    WaitList waiters;
};

}  // namespace detail

class Mutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        void unlock() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->locked = false;
            state_->waiters.wake_all();
            state_.reset();
        }

    private:
        friend class Mutex;
        explicit Guard(std::shared_ptr<detail::MutexState> state) : state_(std::move(state)) {}
        std::shared_ptr<detail::MutexState> state_;
    };

    struct LockPoller {
        using value_type = Guard;
        std::shared_ptr<detail::MutexState> state;

        std::optional<Guard> poll(detail::WaitNode& node) const {
            std::lock_guard lock(state->mutex);
            if (state->locked) {
                state->waiters.link(node);
                return std::nullopt;
            }
            state->waiters.unlink(node);
            state->locked = true;
            return Guard(state);
        }
        void disarm(detail::WaitNode& node) const {
            std::lock_guard lock(state->mutex);
            state->waiters.unlink(node);
        }
    };

    Mutex() : state_(std::make_shared<detail::MutexState>()) {}

    Source<LockPoller> lock() const { return Source(LockPoller{state_}); }

    std::optional<Guard> try_lock() const {
        std::lock_guard lock(state_->mutex);
        if (state_->locked) return std::nullopt;
        state_->locked = true;
        return Guard(state_);
    }

    awaitable<std::optional<Guard>> lock_until(Instant deadline) const {
        if (auto guard = try_lock()) co_return guard;
        auto outcome = co_await select(lock(), sleep_until(deadline));
        if (outcome.index() == 1) co_return std::nullopt;
        co_return std::get<0>(std::move(outcome));
    }
    awaitable<std::optional<Guard>> lock_for(Duration limit) const { return lock_until(now() + limit); }

private:
    std::shared_ptr<detail::MutexState> state_;
};

}  // namespace quillmarsh::runtime
