#pragma once

// A watch cell: the latest value and its version; receivers see only the newest.
//
//   auto [tx, rx] = watch<Reachability>(initial);
//   tx.send(next);                                  // replaces the value, version + 1
//   std::optional<Reachability> v = co_await rx.changed();  // newer than this receiver saw;
//                                                   // nullopt once the sender is gone
//   Reachability now = rx.borrow();  std::uint64_t n = rx.version();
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
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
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
