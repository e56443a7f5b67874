#pragma once

#include <gtest/gtest.h>

#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"

namespace quillmarsh::runtime::testing {

// A runtime whose tasks all run on the test's thread, on a virtual clock that jumps ahead
// whenever every task waits.
struct VirtualRuntime {
    VirtualClock clock;
    Runtime runtime{RuntimeOptions{.worker_threads = 0}};

    VirtualRuntime() { clock.set_auto_advance(true); }

    template <class T>
    T run(awaitable<T> main) {
        return runtime.block_on(std::move(main));
    }
};

}  // namespace quillmarsh::runtime::testing
