#pragma once

// The one waiting mechanism under every primitive: a task's Parker, the WaitNodes that link it to
// the sources it waits on, and the WaitList each source keeps under its own mutex.
//
// A source is polled: it either hands over a value or links the node, and later wakes the parker
// when it may have a value. The task then polls again. Nothing is taken from a source unless the
// poll that takes it returns it, which is what lets select skip sources without losing items.

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::runtime {

template <class T = void>
using awaitable = boost::asio::awaitable<T>;

using quillmarsh::Duration;
using quillmarsh::Instant;

class Clock;

namespace detail {

struct ParkedOp;
class RuntimeCore;

// T, or an empty stand-in for void so that results can be stored uniformly.
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

class WaitList;

// One waiting task. wake() may come from any thread, any number of times; park() completes once
// a wake arrived after the previous park, or throws operation_aborted when the task is aborted.
class Parker {
public:
    Parker() = default;
    Parker(const Parker&) = delete;
    Parker& operator=(const Parker&) = delete;
    ~Parker();

    void wake();
    // True (and consumed) when a wake arrived since the last park: poll again without suspending.
    bool take_wake();
    awaitable<void> park();

private:
    friend struct ParkedOp;
    friend struct ParkInit;
    friend struct CancelHandler;
    friend class RuntimeCore;
    std::mutex mutex_;
    bool woken_ = false;
    ParkedOp* parked_ = nullptr;
};

using TimerMap = std::multimap<Instant, struct WaitNode*>;

// A parker's place in one source: in that source's WaitList, or in a clock's timers.
struct WaitNode {
    Parker* parker = nullptr;
    WaitNode* prev = nullptr;
    WaitNode* next = nullptr;
    bool linked = false;
    // Set while the node sits among that clock's timers; written under the clock's lock, read without
    // it by a poller deciding whether to disarm.
    std::atomic<Clock*> clock = nullptr;
    TimerMap::iterator timer;
};

// The nodes waiting on one source; guarded by that source's mutex.
class WaitList {
public:
    void link(WaitNode& node) {
        if (node.linked) return;
        node.prev = tail_;
        node.next = nullptr;
        (tail_ ? tail_->next : head_) = &node;
        tail_ = &node;
        node.linked = true;
    }
    void unlink(WaitNode& node) {
        if (!node.linked) return;
        (node.prev ? node.prev->next : head_) = node.next;
        (node.next ? node.next->prev : tail_) = node.prev;
        node.prev = node.next = nullptr;
        node.linked = false;
    }
    // Unlinks every node and wakes its parker (the woken tasks poll again).
    void wake_all() {
        while (head_) {
            WaitNode* node = head_;
            unlink(*node);
            node->parker->wake();
        }
    }
    bool empty() const { return head_ == nullptr; }

private:
    WaitNode* head_ = nullptr;
    WaitNode* tail_ = nullptr;
};

// Runs a callable when the scope ends, however it ends (also when an aborted task unwinds).
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { f_(); }

private:
    F f_;
};

}  // namespace detail

// What select and Source need from a source: poll(node) takes a value when one is ready (and
// unlinks the node), otherwise links the node so that the source wakes its parker later;
// disarm(node) unlinks it. Pollers are light handles (a pointer or shared_ptr) and copyable.
template <class P>
concept Poller = std::copy_constructible<P> && requires(P& p, detail::WaitNode& node) {
    typename P::value_type;
    { p.poll(node) } -> std::same_as<std::optional<typename P::value_type>>;
    { p.disarm(node) } -> std::same_as<void>;
};

namespace detail {

// Every wait starts with this check, so that an aborted task stops at its next wait even when
// the wait would not suspend (a busy loop over ready sources). Cheap unless an abort is pending.
bool abort_pending() noexcept;
awaitable<void> confirm_abort();  // throws operation_aborted when this task was aborted

template <Poller P>
awaitable<typename P::value_type> await_poller(P poller) {
    Parker parker;
    WaitNode node;
    node.parker = &parker;
    ScopeExit disarm([&] { poller.disarm(node); });
    for (;;) {
        if (abort_pending()) co_await confirm_abort();
        if (auto value = poller.poll(node)) co_return std::move(*value);
        if (!parker.take_wake()) co_await parker.park();
    }
}

// A poller that takes part only when enabled; otherwise it is never ready.
template <Poller P>
struct OnlyIfPoller {
    using value_type = typename P::value_type;
    P inner;
    bool enabled;
    std::optional<value_type> poll(WaitNode& node) {
        if (!enabled) return std::nullopt;
        return inner.poll(node);
    }
    // A branch that sat out never armed, and its source may not be one to touch (an empty handle's join).
    void disarm(WaitNode& node) {
        if (enabled) inner.disarm(node);
    }
};

// A poller whose values arrive wrapped in `Tag` (built from the inner value).
template <class Tag, Poller P>
struct TagPoller {
    using value_type = Tag;
    P inner;
    std::optional<Tag> poll(WaitNode& node) {
        auto value = inner.poll(node);
        if (!value) return std::nullopt;
        return Tag{std::move(*value)};
    }
    void disarm(WaitNode& node) { inner.disarm(node); }
};

}  // namespace detail

// A source that is both awaitable on its own (`co_await queue.recv()`) and a branch of select
// (`select(queue.recv(), tick.tick())`), which uses only its poller and never runs the awaitable.
template <Poller P>
class Source : public awaitable<typename P::value_type> {
public:
    using value_type = typename P::value_type;
    explicit Source(P poller) : awaitable<value_type>(detail::await_poller(poller)), poller_(std::move(poller)) {}
    const P& poller() const { return poller_; }

private:
    P poller_;
};

}  // namespace quillmarsh::runtime
