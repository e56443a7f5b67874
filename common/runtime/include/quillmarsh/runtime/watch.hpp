#pragma once

// A watch cell: the latest value and its version; receivers see only the newest.
//
//   auto [tx, rx] = watch<Reachability>(initial);
//   tx.send(next);                                  // replaces the value, version + 1
//   std::optional<Reachability> v = co_await rx.changed();  // newer than this receiver saw;
//                                                   // nullopt once the sender is gone
//   Reachability now = rx.borrow();  std::uint64_t n = rx.version();
//   std::optional<T> back = tx.send_if_received(v);  // v handed back when no receiver is left
//
// The receiver object must outlive its changed() waits (it remembers what it has seen).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

template <class T>
class WatchReceiver;

namespace detail {

template <class T>
struct WatchState {
    explicit WatchState(T initial) : value(std::move(initial)) {}
    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    bool sender_gone = false;
    std::size_t receivers = 0;
    WaitList waiters;
};

template <class T>
struct ChangedPoller {
    using value_type = std::optional<T>;
    WatchReceiver<T>* receiver;
    std::optional<value_type> poll(WaitNode& node) const;
    void disarm(WaitNode& node) const;
};

}  // namespace detail

template <class T>
class WatchSender {
public:
    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {}
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&&) noexcept = default;
    ~WatchSender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
        state_->waiters.wake_all();
    }

    void send(T value) const {
        std::lock_guard lock(state_->mutex);
        state_->value = std::move(value);
        ++state_->version;
        state_->waiters.wake_all();
    }
    // Stores the value only while someone receives; otherwise hands it back untouched. The
    // replaced value is released after the lock.
    std::optional<T> send_if_received(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0) return std::optional<T>(std::move(value));
            std::swap(state_->value, value);
            ++state_->version;
            state_->waiters.wake_all();
        }
        return std::nullopt;
    }
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

private:
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
public:
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        ++state_->receivers;
    }
    WatchReceiver(const WatchReceiver& other) : state_(other.state_), seen_(other.seen_) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    WatchReceiver(WatchReceiver&& other) noexcept : state_(std::move(other.state_)), seen_(other.seen_) {}
    WatchReceiver& operator=(WatchReceiver other) noexcept {
        std::swap(state_, other.state_);
        std::swap(seen_, other.seen_);
        return *this;
    }
    ~WatchReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    // The newest value once it is newer than the last one this receiver saw.
    Source<detail::ChangedPoller<T>> changed() { return Source(detail::ChangedPoller<T>{this}); }
    // The current value; marks it seen.
    T borrow() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }
    std::uint64_t version() const {
        std::lock_guard lock(state_->mutex);
        return state_->version;
    }
    // The version this receiver last took.
    std::uint64_t seen() const { return seen_; }
    // The sending side is gone: nothing newer will come.
    bool sender_gone() const {
        std::lock_guard lock(state_->mutex);
        return state_->sender_gone;
    }
    // Takes the newest value when it is newer than the last one taken.
    std::optional<T> take_if_newer() {
        std::lock_guard lock(state_->mutex);
        if (state_->version == seen_) return std::nullopt;
        seen_ = state_->version;
        return state_->value;
    }

private:
    friend struct detail::ChangedPoller<T>;
    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

template <class T>
std::optional<std::optional<T>> detail::ChangedPoller<T>::poll(WaitNode& node) const {
    auto& state = *receiver->state_;
    std::lock_guard lock(state.mutex);
    if (state.version != receiver->seen_) {
        state.waiters.unlink(node);
        receiver->seen_ = state.version;
        return value_type(state.value);
    }
    if (state.sender_gone) {
        state.waiters.unlink(node);
        return std::optional<value_type>(std::in_place);  // the end: an empty value
    }
    state.waiters.link(node);
    return std::nullopt;
}

template <class T>
void detail::ChangedPoller<T>::disarm(WaitNode& node) const {
    std::lock_guard lock(receiver->state_->mutex);
    receiver->state_->waiters.unlink(node);
}

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
    auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
    return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}  // namespace quillmarsh::runtime
