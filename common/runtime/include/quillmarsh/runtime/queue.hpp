#pragma once

// Multi-producer queues with one receiving end.
//
//   auto [tx, rx] = bounded<Signal>(64);       // or unbounded<Signal>()
//   Result<void> sent = co_await tx.send(s);   // waits for room; Closed once the receiver is gone
//   TrySend t = tx.try_send(s);                // Sent, Full or Closed, without waiting
//   std::optional<Signal> s = co_await rx.recv();  // nullopt once every sender is gone (and drained)
//   std::optional<Signal> s = rx.blocking_recv();  // the same for a plain thread (input, encode)
//   rx.blocking_recv_until(deadline);          // nullopt at the deadline too; rx.ended() tells which
//   Result<void> sent = tx.blocking_send(s);        // likewise: blocks the thread while full
//   rx.close();                                // refuses further sends; buffered items stay readable
//
// Senders are copyable; the queue ends for the receiver when the last copy is dropped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

enum class TrySend { Sent, Full, Closed };

namespace detail {

template <class T>
struct Channel {
    explicit Channel(std::size_t capacity) : capacity(capacity) {}

    std::mutex mutex;
    std::deque<T> items;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool closed = false;             // the receiver closed or dropped its end
    WaitList receiver;               // the receiving task waiting for an item or the end
    WaitList waiting_senders;        // senders waiting for room
    std::condition_variable blocking;  // a plain thread in blocking_recv
    std::size_t blocking_receivers = 0;
    std::condition_variable room;      // plain threads in blocking_send
    std::size_t blocking_senders = 0;

    bool ended() const { return senders == 0 || closed; }
    // Caller holds mutex; the item went in.
    void pushed() {
        receiver.wake_all();
        if (blocking_receivers > 0) blocking.notify_one();
    }
    // Caller holds mutex.
    std::optional<T> pop() {
        if (items.empty()) return std::nullopt;
        T item = std::move(items.front());
        items.pop_front();
        waiting_senders.wake_all();
        if (blocking_senders > 0) room.notify_one();
        return item;
    }
};

inline Error queue_closed_error() { return Error("the receiving end of the queue is closed", ErrorKind::Closed); }

template <class T>
awaitable<Result<void>> channel_send(std::shared_ptr<Channel<T>> channel, T value) {
    Parker parker;
    WaitNode node;
    node.parker = &parker;
    ScopeExit disarm([&] {
        std::lock_guard lock(channel->mutex);
        channel->waiting_senders.unlink(node);
    });
    for (;;) {
        if (abort_pending()) co_await confirm_abort();
        {
            std::lock_guard lock(channel->mutex);
            if (channel->closed) co_return std::unexpected(queue_closed_error());
            if (channel->items.size() < channel->capacity) {
                channel->waiting_senders.unlink(node);
                channel->items.push_back(std::move(value));
                channel->pushed();
                co_return Result<void>{};
            }
            channel->waiting_senders.link(node);
        }
        if (!parker.take_wake()) co_await parker.park();
    }
}

template <class T>
struct RecvPoller {
    using value_type = std::optional<T>;
    std::shared_ptr<Channel<T>> channel;

    std::optional<value_type> poll(WaitNode& node) const {
        std::lock_guard lock(channel->mutex);
        if (auto item = channel->pop()) {
            channel->receiver.unlink(node);
            return value_type(std::move(item));
        }
        if (channel->ended()) {
            channel->receiver.unlink(node);
            return std::optional<value_type>(std::in_place);  // the end: an empty value
        }
        channel->receiver.link(node);
        return std::nullopt;
    }
    void disarm(WaitNode& node) const {
        std::lock_guard lock(channel->mutex);
        channel->receiver.unlink(node);
    }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}
    Sender(const Sender& other) : channel_(other.channel_) {
        if (channel_) {
            std::lock_guard lock(channel_->mutex);
            ++channel_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(channel_, other.channel_);
        return *this;
    }
    ~Sender() { release(); }

    // Waits while the queue is full; fails (Closed) when the receiver closed or dropped its end.
    awaitable<Result<void>> send(T value) const { return detail::channel_send(channel_, std::move(value)); }

    // For plain threads only (encode, input): blocks the thread while the queue is full.
    Result<void> blocking_send(T value) const {
        std::unique_lock lock(channel_->mutex);
        ++channel_->blocking_senders;
        channel_->room.wait(lock, [&] { return channel_->closed || channel_->items.size() < channel_->capacity; });
        --channel_->blocking_senders;
        if (channel_->closed) return std::unexpected(detail::queue_closed_error());
        channel_->items.push_back(std::move(value));
        channel_->pushed();
        return {};
    }

    // Never waits; the value is dropped unless Sent.
    TrySend try_send(T value) const {
        std::lock_guard lock(channel_->mutex);
        if (channel_->closed) return TrySend::Closed;
        if (channel_->items.size() >= channel_->capacity) return TrySend::Full;
        channel_->items.push_back(std::move(value));
        channel_->pushed();
        return TrySend::Sent;
    }

    bool is_closed() const {
        std::lock_guard lock(channel_->mutex);
        return channel_->closed;
    }

private:
    void release() {
        if (!channel_) return;
        std::lock_guard lock(channel_->mutex);
        if (--channel_->senders == 0) {
            channel_->receiver.wake_all();
            channel_->blocking.notify_all();
        }
    }
    std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    // Dropping the receiver closes the queue: waiting and later sends fail.
    ~Receiver() { close(); }

    // The next item; nullopt once the queue ended (every sender gone, or closed) and is drained.
    Source<detail::RecvPoller<T>> recv() const { return Source(detail::RecvPoller<T>{channel_}); }

    std::optional<T> try_recv() const {
        std::lock_guard lock(channel_->mutex);
        return channel_->pop();
    }

    // For plain threads only: blocks the thread (never call it from a task).
    std::optional<T> blocking_recv() const {
        std::unique_lock lock(channel_->mutex);
        ++channel_->blocking_receivers;
        channel_->blocking.wait(lock, [&] { return !channel_->items.empty() || channel_->ended(); });
        --channel_->blocking_receivers;
        return channel_->pop();
    }

    // For plain threads only: as blocking_recv, but gives up at `deadline` of the runtime clock. A
    // virtual clock moves without waking the thread, so the wait then looks at it every millisecond.
    std::optional<T> blocking_recv_until(Instant deadline) const {
        std::unique_lock lock(channel_->mutex);
        ++channel_->blocking_receivers;
        const auto ready = [&] { return !channel_->items.empty() || channel_->ended(); };
        for (Instant at = runtime::now(); !ready() && at < deadline; at = runtime::now()) {
            const Duration slice = virtual_clock() != nullptr ? Duration(std::chrono::milliseconds(1)) : deadline - at;
            channel_->blocking.wait_for(lock, slice, ready);
        }
        --channel_->blocking_receivers;
        return channel_->pop();
    }

    // True once nothing more can come: the queue ended and is drained.
    bool ended() const {
        std::lock_guard lock(channel_->mutex);
        return channel_->items.empty() && channel_->ended();
    }

    void close() const {
        if (!channel_) return;
        std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
        channel_->waiting_senders.wake_all();
        channel_->receiver.wake_all();
        channel_->blocking.notify_all();
        channel_->room.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(channel_->mutex);
        return channel_->items.size();
    }

private:
    std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto channel = std::make_shared<detail::Channel<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(channel), Receiver<T>(channel)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto channel = std::make_shared<detail::Channel<T>>(std::numeric_limits<std::size_t>::max());
    return {Sender<T>(channel), Receiver<T>(channel)};
}

}  // namespace quillmarsh::runtime
