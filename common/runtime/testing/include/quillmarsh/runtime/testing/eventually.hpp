#pragma once

// The shared eventually for coroutines: the same rule, but the runtime's other tasks run between asks.

#include <chrono>
#include <functional>

#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::runtime::testing {

using quillmarsh::testing::kEventDeadline;

// Asks `condition` every `step` of the runtime's clock, or every turn of the runtime when `step` is
// zero (a virtual clock that stands still), until it holds or `limit` of wall time has passed;
// whether it held at the end. Once it held it is not asked again: a condition may take what it counts.
inline awaitable<bool> co_eventually(std::function<bool()> condition, std::chrono::milliseconds step,
                                     std::chrono::milliseconds limit = kEventDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) co_return true;
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        if (step.count() > 0) {
            co_await sleep(step);
        } else {
            co_await yield_now();
        }
    }
}

}  // namespace quillmarsh::runtime::testing
