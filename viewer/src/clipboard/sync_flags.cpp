#include "clipboard/sync_flags.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

// Never dropped, so watchers never see its end.
runtime::WatchSender<bool>& window_active_cell() {
    static auto* cell = new runtime::WatchSender<bool>(runtime::watch<bool>(false).first);
    return *cell;
}

}  // namespace

void set_window_active(bool active) {
    if (window_active_cell().borrow() != active) window_active_cell().send(active);
}

runtime::WatchReceiver<bool> watch_window_active() { return window_active_cell().subscribe(); }

std::atomic<bool>& clipboard_sync_setting() {
    static std::atomic<bool> on{true};
    return on;
}

bool clipboard_sync_active(runtime::WatchReceiver<bool>& window_active) {
    if (!clipboard_sync_setting().load()) return false;
    // A copy reads the value without taking the change from the loop that waits for it.
    runtime::WatchReceiver<bool> peek(window_active);
    return peek.borrow();
}

}  // namespace quillmarsh::viewer::clipboard
