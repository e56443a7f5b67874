#pragma once

// A one-shot reply: one value from one sender to one receiver.
//
//   auto [reply_tx, reply_rx] = oneshot<Answer>();
//   std::move(reply_tx).send(answer);             // false when the receiver is gone
//   std::optional<Answer> a = co_await reply_rx.recv();  // nullopt when the sender was dropped unsent

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

namespace detail {

template <class T>
struct OneShotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    WaitList receiver;
};

template <class T>
struct OneShotPoller {
    using value_type = std::optional<T>;
    std::shared_ptr<OneShotState<T>> state;

    std::optional<value_type> poll(WaitNode& node) const {
        std::lock_guard lock(state->mutex);
        if (state->value || state->sender_gone) {
            state->receiver.unlink(node);
            return value_type(std::exchange(state->value, std::nullopt));
        }
        state->receiver.link(node);
        return std::nullopt;
    }
    void disarm(WaitNode& node) const {
        std::lock_guard lock(state->mutex);
        state->receiver.unlink(node);
    }
};

}  // namespace detail

template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;
    ~OneShotSender() { finish(std::nullopt); }

    // Hands the value over; false when the receiver was already dropped.
    bool send(T value) && { return finish(std::move(value)); }
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    bool finish(std::optional<T> value) {
        if (!state_) return false;
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) return false;
        state->value = std::move(value);
        state->receiver.wake_all();
        return true;
    }
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    ~OneShotReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
    }

    Source<detail::OneShotPoller<T>> recv() const { return Source(detail::OneShotPoller<T>{state_}); }

private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace quillmarsh::runtime
