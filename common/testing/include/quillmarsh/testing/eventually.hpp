#pragma once

// Waiting in wall time for something another thread or process does: a guard against hanging,
// never a measurement.

#include <chrono>
#include <functional>
#include <thread>

namespace quillmarsh::testing {

// How long a test waits for an event it needs. Programs under two sanitizers beside the rest of the
// suite can take many seconds for what takes milliseconds alone; this only ends a hung test.
inline constexpr std::chrono::milliseconds kEventDeadline = std::chrono::seconds(60);

// Asks `condition` every `step` until it holds or `limit` has passed; whether it held at the end.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventDeadline,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(step);
    return condition();
}

}  // namespace quillmarsh::testing
