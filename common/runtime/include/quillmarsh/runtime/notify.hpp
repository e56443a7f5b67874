#pragma once

// A wake-up signal between tasks, shared by copying the handle.
//
//   Notify stop;
//   stop.notify_one();                  // wakes a waiter, or stores one permit for the next wait
//   co_await stop.notified();           // takes the permit; yields Notified{}
//   stop.notify_waiters();              // wakes every wait created before it; stores nothing
//   stop.take_permit();                 // consumes a stored permit without waiting

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

struct Notified {};

namespace detail {

struct NotifyState {
    std::mutex mutex;
    bool permit = false;
    std::uint64_t generation = 0;  // counts notify_waiters calls
    WaitList waiters;
};

struct NotifyPoller {
    using value_type = Notified;
    std::shared_ptr<NotifyState> state;
    std::uint64_t generation;

    std::optional<Notified> poll(WaitNode& node) const {
        std::lock_guard lock(state->mutex);
        if (state->generation != generation || std::exchange(state->permit, false)) {
            state->waiters.unlink(node);
            return Notified{};
        }
        state->waiters.link(node);
        return std::nullopt;
    }
    void disarm(WaitNode& node) const {
        std::lock_guard lock(state->mutex);
        state->waiters.unlink(node);
    }
};

}  // namespace detail

class Notify {
public:
    Notify() : state_(std::make_shared<detail::NotifyState>()) {}

    void notify_one() const {
        std::lock_guard lock(state_->mutex);
        state_->permit = true;
        state_->waiters.wake_all();  // the first to poll takes the permit, the others wait on
    }
    void notify_waiters() const {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        state_->waiters.wake_all();
    }
    // Marks a stored notification as seen without waiting; true when there was one.
    bool take_permit() const {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->permit, false);
    }
    Source<detail::NotifyPoller> notified() const {
        std::lock_guard lock(state_->mutex);
        return Source(detail::NotifyPoller{state_, state_->generation});
    }

private:
    std::shared_ptr<detail::NotifyState> state_;
};

}  // namespace quillmarsh::runtime
