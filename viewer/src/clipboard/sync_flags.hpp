#pragma once

// The two process-wide switches of automatic clipboard sync: whether the session window is active
// (written by the window alone) and the user's clipboardSync setting (written by the shell).

#include <atomic>

#include "quillmarsh/runtime/watch.hpp"

namespace quillmarsh::viewer::clipboard {

// The one writer of the window's active flag: the session window.
void set_window_active(bool active);
runtime::WatchReceiver<bool> watch_window_active();

// On at process start; the shell mirrors the clipboardSync setting into it.
std::atomic<bool>& clipboard_sync_setting();

// The setting is on and the window is active.
bool clipboard_sync_active(runtime::WatchReceiver<bool>& window_active);

}  // namespace quillmarsh::viewer::clipboard
