#pragma once

// The runtime's private parts: the io_context, its threads, the blocking pool and the registry
// of parked tasks (so that shutdown can destroy tasks that wait forever).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "blocking_pool.hpp"
#include "quillmarsh/runtime/scheduler.hpp"

namespace quillmarsh::runtime::detail {

class RuntimeCore;

// A task suspended in Parker::park: its completion, waiting for a wake or a cancellation.
struct ParkedOp {
    ParkedOp* prev = nullptr;
    ParkedOp* next = nullptr;
    RuntimeCore* core = nullptr;
    Parker* parker = nullptr;
    std::move_only_function<void(boost::system::error_code)> handler;
    boost::asio::cancellation_slot slot;
    boost::asio::any_io_executor executor;
    std::shared_ptr<TaskCore> task;  // the parked task, when known

    // Hands the completion to the task's executor; the caller holds parker->mutex_.
    void complete(boost::system::error_code ec);
    // Takes the op out of the runtime's parked list (the caller holds parker->mutex_); false while
    // the runtime shuts down, which then frees it.
    bool claim();
    // Resumes a claimed op and frees it; touches nothing of the parker.
    void resume_claimed(boost::system::error_code ec);
};

class RuntimeCore {
public:
    explicit RuntimeCore(RuntimeOptions options);
    ~RuntimeCore();

    static RuntimeCore* current();

    // Returns once `main` finished; without worker threads the calling thread runs the tasks.
    void drive_until(TaskCore& main);

    // Counts aborted tasks until they finished, so that shutdown lets them unwind first.
    void begin_unwinding();
    void end_unwinding();

    void add_parked(ParkedOp* op);
    // False once shutdown owns every parked op. A true answer counts the op as being resumed until
    // `resumed()`: another thread (the timer's, a sender's) may still hold its executor.
    bool remove_parked(ParkedOp* op);
    void resumed();

private:
    // Before the context: tasks destroyed with it may still abort others.
    std::mutex unwinding_mutex_;
    std::condition_variable unwound_;
    std::size_t unwinding_ = 0;

public:
    boost::asio::io_context context;
    BlockingPool blocking;

private:
    friend class CurrentRuntime;
    // Runs until every aborted task finished, within a limit: their unwinding lets go of what they hold.
    void finish_unwinding();
    RuntimeOptions options_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
    std::mutex parked_mutex_;
    ParkedOp* parked_head_ = nullptr;
    bool closed_ = false;
    std::size_t resuming_ = 0;
    std::condition_variable resumes_done_;
};

// Marks the calling thread as running (a step of) `task` for its lifetime. Only our own
// resumptions set it, so a task resumed by an Asio operation runs without it.
class CurrentTask {
public:
    explicit CurrentTask(TaskCore* task);
    ~CurrentTask();
    static TaskCore* get();
    // The task running this coroutine (whose executor is `executor`), if known.
    static TaskCore* running_on(const boost::asio::any_io_executor& executor);

private:
    TaskCore* previous_;
};

// Marks the calling thread as running `core` for its lifetime.
class CurrentRuntime {
public:
    explicit CurrentRuntime(RuntimeCore* core);
    ~CurrentRuntime();

private:
    RuntimeCore* previous_;
};

}  // namespace quillmarsh::runtime::detail
