#pragma once

// Tasks and their join handles.
//
//   JoinHandle<int> h = spawn(compute());  // scheduled at once on the runtime running this code;
//                                           // the caller goes on first
//   h.abort();                              // it stops at its next await; its frames unwind
//   Result<int> r = co_await h.join();     // value, or a Cancelled / failed-task error
//   h = spawn(newer());                     // assigning a handle aborts the task it held
//   // dropping a handle without abort() leaves the task running to its end
//
// A task owns what it uses (it may move between worker threads between awaits). An exception that
// escapes a task ends only that task; join() reports it as an error.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

template <class T>
class JoinHandle;
template <class T>
class JoinSet;
namespace detail {
template <class T>
struct JoinNextPoller;
}

namespace detail {

class RuntimeCore;

// The part of a task's shared state that does not depend on its result type.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
    struct Launch;  // executor and cancellation signal, defined by the spawner
    TaskCore();
    virtual ~TaskCore();

    bool finished() const { return finished_.load(std::memory_order_acquire); }
    bool abort_requested() const { return abort_.load(std::memory_order_acquire); }
    // The task's strand.
    const boost::asio::any_io_executor& executor() const;
    void request_abort();
    // Called by the task's body as its last step.
    void finish();
    // For plain threads (block_on): waits until finish().
    void wait_finished();
    // Runs `observer` once the task finished (at once when it already has), on that thread.
    void on_finish(std::move_only_function<void()> observer);

    std::mutex mutex;
    WaitList joiners;
    std::unique_ptr<Launch> launch;
    std::exception_ptr error;  // set when the task ended by an exception

protected:
    // The error join() reports for a task that ended without a value.
    Error failure() const;

private:
    std::atomic<bool> finished_{false};
    std::atomic<bool> abort_{false};
    std::move_only_function<void()> observer_;
    std::condition_variable finished_cv_;
};

template <class T>
class TaskState final : public TaskCore {
public:
    std::optional<Stored<T>> value;
    bool taken = false;

    // Called under `mutex` once finished.
    Result<T> take_result() {
        if (taken) return fail("the task's result was already taken");
        taken = true;
        if (!value) return std::unexpected(failure());
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*value);
        }
    }
};

// Starts `body` on a fresh strand of the runtime, with the task's cancellation signal bound.
void launch(awaitable<void> body, std::shared_ptr<TaskCore> core, RuntimeCore& runtime);
// The runtime whose thread calls this; ends the process when called from any other thread.
RuntimeCore& current_runtime_or_die();

// Hands an exception that ended a task to the panic hook, unless it is the task's own abort.
void report_task_exception(const std::exception_ptr& error, bool aborted);

template <class T>
awaitable<void> run_task(awaitable<T> task, std::shared_ptr<TaskState<T>> state) {
    if (!state->abort_requested()) {  // an abort before the first step skips the task entirely
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
            report_task_exception(state->error, state->abort_requested());
        }
    }
    state->finish();
}

template <class T>
struct JoinPoller {
    using value_type = Result<T>;
    std::shared_ptr<TaskState<T>> state;

    std::optional<value_type> poll(WaitNode& node) const {
        if (!state) return value_type(fail("no task to join"));
        std::lock_guard lock(state->mutex);
        if (!state->finished()) {
            state->joiners.link(node);
            return std::nullopt;
        }
        state->joiners.unlink(node);
        return state->take_result();
    }
    void disarm(WaitNode& node) const {
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->joiners.unlink(node);
    }
};

template <class T>
JoinHandle<T> spawn_on(RuntimeCore& runtime, awaitable<T> task);

}  // namespace detail

template <class T>
class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept = default;
    // Replace-then-abort: the task this handle held is aborted, the new one is kept.
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            abort();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    // Dropping a handle detaches: the task runs on.
    ~JoinHandle() = default;

    // The task stops at its next await (or never starts); join() then reports Cancelled.
    void abort() const {
        if (state_) state_->request_abort();
    }
    bool is_finished() const { return state_ && state_->finished(); }
    bool valid() const { return state_ != nullptr; }
    void detach() { state_.reset(); }

    // The task's result (once): Cancelled after an abort, or "task failed: ..." after an exception.
    Source<detail::JoinPoller<T>> join() const { return Source(detail::JoinPoller<T>{state_}); }

private:
    friend JoinHandle detail::spawn_on<T>(detail::RuntimeCore&, awaitable<T>);
    friend class JoinSet<T>;
    friend struct detail::JoinNextPoller<T>;
    explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

template <class T>
JoinHandle<T> spawn_on(RuntimeCore& runtime, awaitable<T> task) {
    auto state = std::make_shared<TaskState<T>>();
    launch(run_task(std::move(task), state), state, runtime);
    return JoinHandle<T>(std::move(state));
}

}  // namespace detail

// Starts `task` on the runtime that runs the calling code and returns at once.
template <class T>
JoinHandle<T> spawn(awaitable<T> task) {
    return detail::spawn_on(detail::current_runtime_or_die(), std::move(task));
}

}  // namespace quillmarsh::runtime
