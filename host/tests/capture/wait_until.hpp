#pragma once

// Waits for something another thread does; a generous bound keeps a broken test from hanging.

#include <chrono>
#include <thread>

namespace quillmarsh::host::capture::testing {

template <class F>
bool wait_until(F done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quillmarsh::host::capture::testing
