#include <mutex>

#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::platform {

// One connection while anyone holds it (the host's input thread does for the agent's life), so what
// it owns stays served and its own writes count as its own. Held weakly here: a connection kept by a
// static would outlive its X server at exit, and Xlib's exit from the clipboard's thread would join it.
std::shared_ptr<Clipboard> process_clipboard() {
    static std::mutex mutex;
    static std::weak_ptr<Clipboard> shared;
    std::lock_guard lock(mutex);
    if (auto open = shared.lock()) return open;
    // A display that was missing may come later: only an open connection is kept.
    auto clipboard = open_x11_clipboard();
    if (!clipboard) return nullptr;
    std::shared_ptr<Clipboard> open(std::move(*clipboard));
    shared = open;
    return open;
}

}  // namespace quillmarsh::platform
