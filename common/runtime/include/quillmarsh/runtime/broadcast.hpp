#pragma once

// A broadcast: every receiver gets every value sent after it subscribed, from a ring of the last
// `capacity` values. A receiver that fell further behind learns how many values it missed.
//
//   auto [tx, rx] = broadcast<Event>(16);
//   std::size_t receivers = tx.send(e);
//   auto rx2 = tx.subscribe();
//   auto item = co_await rx.recv();    // std::optional<std::expected<Event, Lagged>>
//   // nullopt: every sender is gone and this receiver has read everything
//   // unexpected(Lagged{n}): n values were overwritten unread; the next recv goes on after them
//
// A receiver object must outlive its recv() waits (it remembers its position).

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

struct Lagged {
    std::uint64_t missed;
    bool operator==(const Lagged&) const = default;
};

template <class T>
class BroadcastReceiver;

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    const std::size_t capacity;
    std::deque<T> ring;           // the newest values; ring.front() has sequence number `first`
    std::uint64_t first = 0;
    std::size_t senders = 1;
    std::size_t receivers = 0;
    WaitList waiters;

    std::uint64_t end() const { return first + ring.size(); }
};

template <class T>
struct BroadcastPoller {
    using value_type = std::optional<std::expected<T, Lagged>>;
    BroadcastReceiver<T>* receiver;
    std::optional<value_type> poll(WaitNode& node) const;
    void disarm(WaitNode& node) const;
};

}  // namespace detail

template <class T>
class BroadcastSender {
public:
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {}
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    BroadcastSender(BroadcastSender&&) noexcept = default;
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->waiters.wake_all();
    }

    // Returns how many receivers exist to see the value (0: it is dropped at once).
    std::size_t send(T value) const {
        std::lock_guard lock(state_->mutex);
        if (state_->receivers == 0) return 0;
        state_->ring.push_back(std::move(value));
        if (state_->ring.size() > state_->capacity) {
            state_->ring.pop_front();
            ++state_->first;
        }
        state_->waiters.wake_all();
        return state_->receivers;
    }

    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
public:
    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        next_ = state_->end();
    }
    BroadcastReceiver(const BroadcastReceiver& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        next_ = other.next_;
    }
    BroadcastReceiver(BroadcastReceiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver) = delete;
    ~BroadcastReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    Source<detail::BroadcastPoller<T>> recv() { return Source(detail::BroadcastPoller<T>{this}); }

private:
    friend struct detail::BroadcastPoller<T>;
    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;  // sequence number of the next value this receiver reads
};

template <class T>
auto detail::BroadcastPoller<T>::poll(WaitNode& node) const -> std::optional<value_type> {
    auto& state = *receiver->state_;
    std::uint64_t& next = receiver->next_;
    std::lock_guard lock(state.mutex);
    if (next < state.first) {
        state.waiters.unlink(node);
        const std::uint64_t missed = state.first - next;
        next = state.first;
        return value_type(std::unexpected(Lagged{missed}));
    }
    if (next < state.end()) {
        state.waiters.unlink(node);
        return value_type(state.ring[next++ - state.first]);
    }
    if (state.senders == 0) {
        state.waiters.unlink(node);
        return std::optional<value_type>(std::in_place);  // the end: an empty value
    }
    state.waiters.link(node);
    return std::nullopt;
}

template <class T>
void detail::BroadcastPoller<T>::disarm(WaitNode& node) const {
    std::lock_guard lock(receiver->state_->mutex);
    receiver->state_->waiters.unlink(node);
}

template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity) {
    auto state = std::make_shared<detail::BroadcastState<T>>(capacity == 0 ? 1 : capacity);
    return {BroadcastSender<T>(state), BroadcastReceiver<T>(state)};
}

}  // namespace quillmarsh::runtime
