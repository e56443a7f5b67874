#include "clipboard_watch/last_clipboard_write.hpp"

namespace quillmarsh::host::clipboard_watch {

LastClipboardWrite& last_clipboard_write() {
    static LastClipboardWrite record;
    return record;
}

}  // namespace quillmarsh::host::clipboard_watch
