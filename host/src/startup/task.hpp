#pragma once

// The one way the host's own code starts its asynchronous tasks.

#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::task {

// Starts `task` at once on the runtime running the caller and returns its join handle without
// waiting. The task owns everything it uses. Calling it from outside the runtime ends the process.
template <class T>
runtime::JoinHandle<T> spawn_task(runtime::awaitable<T> task) {
    return runtime::spawn(std::move(task));
}

}  // namespace quillmarsh::host::task
