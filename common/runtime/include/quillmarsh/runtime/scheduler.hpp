#pragma once

// The scheduler: one io_context run by a thread per core, and a pool for blocking jobs.
//
//   int main() {
//       runtime::Runtime rt;                       // worker threads start here
//       return rt.block_on(host_main());           // runs until host_main completes
//   }                                              // ~Runtime stops the workers, drops tasks
//
// With worker threads, every task (main included) runs on them and block_on's thread only waits.
// Shutdown destroys the tasks still alive without running them further, but waits for blocking
// jobs already running (a blocking call cannot be interrupted).
//
// Tests: `Runtime rt({.worker_threads = 0})` runs every task on the thread inside block_on, which
// with a VirtualClock in auto-advance mode jumps to the next timer whenever all tasks are idle.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>

#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::runtime {

struct RuntimeOptions {
    unsigned worker_threads = std::max(1u, std::thread::hardware_concurrency());
    std::size_t max_blocking_threads = 512;
    std::chrono::milliseconds blocking_keep_alive = std::chrono::seconds(10);
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Stops the workers, waits for running blocking jobs and destroys the tasks still alive.
    ~Runtime();

    // Runs `main` as a task until it completes and returns its value; rethrows its exception.
    // The calling thread helps run tasks when the runtime has no worker threads.
    template <class T>
    T block_on(awaitable<T> main) {
        auto state = std::make_shared<detail::TaskState<T>>();
        detail::launch(detail::run_task(std::move(main), state), state, *core_);
        drive(*state);
        if (state->error) std::rethrow_exception(state->error);
        if (!state->value) throw std::runtime_error("the main task was cancelled");
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }

    // Starts a task from outside the runtime (inside it, use the free spawn()).
    template <class T>
    JoinHandle<T> spawn(awaitable<T> task) {
        return detail::spawn_on(*core_, std::move(task));
    }

    detail::RuntimeCore& core() { return *core_; }

private:
    void drive(detail::TaskCore& main);
    std::unique_ptr<detail::RuntimeCore> core_;
};

// Lets every other task that is ready run before this one goes on.
awaitable<void> yield_now();

}  // namespace quillmarsh::runtime
