#include <mutex>

#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::platform {

std::shared_ptr<Clipboard> process_clipboard() {
    static std::mutex mutex;
    static std::shared_ptr<Clipboard> opened;
    std::lock_guard lock(mutex);
    // A display that was missing may come later: only an open connection is kept.
    if (!opened) {
        if (auto clipboard = open_x11_clipboard()) opened = std::shared_ptr<Clipboard>(std::move(*clipboard));
    }
    return opened;
}

}  // namespace quillmarsh::platform
