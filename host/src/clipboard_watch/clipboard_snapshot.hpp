#pragma once

// What the host's clipboard holds, as the "clipboard-changed" event tells it: copied files, or the
// digest and size of its text or picture.

#include <cstdint>
#include <string>
#include <vector>

#include "clipboard_watch/clipboard_files.hpp"
#include "clipboard_watch/last_clipboard_write.hpp"
#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::host::clipboard_watch {

struct ClipboardSnapshot {
    std::vector<CopiedFile> files;  // the entries the event lists, in clipboard order
    std::string event;
};

// Never fails: what cannot be read is announced without files or without a digest.
ClipboardSnapshot clipboard_snapshot(platform::Clipboard& clipboard, LastClipboardWrite& last_write,
                                     std::uint32_t sequence);

}  // namespace quillmarsh::host::clipboard_watch
