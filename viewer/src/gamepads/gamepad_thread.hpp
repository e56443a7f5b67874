#pragma once

// The `gamepads` thread: opens the gamepad library and polls it every 8 ms for as long as the
// process runs.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gamepads/gamepad_poller.hpp"

namespace quillmarsh::viewer::gamepads {

inline constexpr std::chrono::milliseconds kPollInterval{8};

using OpenLibrary = std::function<Result<std::unique_ptr<GamepadLibrary>>()>;

struct GamepadThreadOptions {
    std::shared_ptr<GamepadSurroundings> surroundings;
    OpenLibrary open_library;                    // the system's library unless a test gives one
    std::shared_ptr<std::atomic<std::size_t>> connected_count;  // published for the interface
    std::shared_ptr<std::atomic<bool>> stop;     // ends the thread at its next pass
};

// Starts the thread and returns at once; a thread that cannot start is logged (none is returned) and
// the window goes on.
std::optional<std::thread> start_gamepad_thread(GamepadThreadOptions options);
// The thread's body.
void gamepad_thread(GamepadThreadOptions options);

}  // namespace quillmarsh::viewer::gamepads
