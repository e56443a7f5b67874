#pragma once

// The running `window-places` threads. The session never waits for them, but none may touch the
// X display once the process is ending: the program's exit stops and joins them first.

#include <chrono>
#include <functional>

namespace quillmarsh::host::display {

// Runs `body` on a new `window-places` thread; false when no thread could be made.
bool start_keeper_thread(std::function<void()> body);
// A keeper's wait; false when the process is ending and the keeper should stop at once.
bool keeper_wait(std::chrono::milliseconds duration);
// Whether the process is ending.
bool keepers_ending();
// Wakes every keeper, tells it to stop and joins it. Later keepers do not start.
void stop_window_keepers();

}  // namespace quillmarsh::host::display
