#pragma once

// For tests on real sockets, where time is real: waits until `done` holds, for at most `limit`.

#include <functional>

#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::rtc::testing {

inline runtime::awaitable<bool> until(std::function<bool()> done, runtime::Duration limit) {
    const auto end = runtime::now() + limit;
    while (!done()) {
        if (runtime::now() >= end) co_return false;
        co_await runtime::sleep(std::chrono::milliseconds(2));
    }
    co_return true;
}

}  // namespace quillmarsh::rtc::testing
