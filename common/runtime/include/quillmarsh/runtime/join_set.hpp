#pragma once

// A set of running tasks of one kind, awaited in the order they finish.
//
//   JoinSet<Heartbeat> heartbeats;
//   heartbeats.spawn(send_heartbeat(...));
//   select(..., heartbeats.join_next(), ...)   // Result<Heartbeat> of the next finished task;
//                                              // never ready while the set is empty
//   // dropping the set aborts the tasks still in it
//
// The set must outlive its join_next() waits.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::runtime {

template <class T>
class JoinSet;

namespace detail {

// Wakes a set's waiters when any of its tasks finishes.
struct JoinSetSignal {
    std::mutex mutex;
    WaitList waiters;
    void wake() {
        std::lock_guard lock(mutex);
        waiters.wake_all();
    }
};

template <class T>
struct JoinNextPoller {
    using value_type = Result<T>;
    JoinSet<T>* set;
    std::optional<Result<T>> poll(WaitNode& node) const;
    void disarm(WaitNode& node) const {
        std::lock_guard lock(set->signal_->mutex);
        set->signal_->waiters.unlink(node);
    }
};

}  // namespace detail

template <class T>
class JoinSet {
public:
    JoinSet() : signal_(std::make_shared<detail::JoinSetSignal>()) {}
    JoinSet(const JoinSet&) = delete;
    JoinSet& operator=(const JoinSet&) = delete;
    ~JoinSet() { abort_all(); }

    void spawn(awaitable<T> task) {
        auto handle = runtime::spawn(std::move(task));
        handle.state_->on_finish([signal = std::weak_ptr(signal_)] {
            if (auto s = signal.lock()) s->wake();
        });
        tasks_.push_back(std::move(handle));
    }
    bool empty() const { return tasks_.empty(); }
    std::size_t size() const { return tasks_.size(); }
    void abort_all() {
        for (auto& task : tasks_) task.abort();
    }

    // The result of a task that finished (it leaves the set).
    Source<detail::JoinNextPoller<T>> join_next() { return Source(detail::JoinNextPoller<T>{this}); }

private:
    friend struct detail::JoinNextPoller<T>;
    std::shared_ptr<detail::JoinSetSignal> signal_;
    std::vector<JoinHandle<T>> tasks_;
};

template <class T>
std::optional<Result<T>> detail::JoinNextPoller<T>::poll(WaitNode& node) const {
    {
        std::lock_guard lock(set->signal_->mutex);
        set->signal_->waiters.link(node);  // linked first, so a task finishing now still wakes us
    }
    auto& tasks = set->tasks_;
    auto done = std::find_if(tasks.begin(), tasks.end(), [](const JoinHandle<T>& h) { return h.is_finished(); });
    if (done == tasks.end()) return std::nullopt;
    disarm(node);
    auto state = std::move(done->state_);
    tasks.erase(done);
    std::lock_guard lock(state->mutex);
    return state->take_result();
}

}  // namespace quillmarsh::runtime
