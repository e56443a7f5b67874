#pragma once

// The host's own last clipboard write, so that the announcer tells its digest instead of reading back.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quillmarsh::host::clipboard_watch {

struct LastClipboardWrite {
    std::mutex mutex;
    std::uint32_t sequence = 0;
    std::string digest;  // empty until the first write
    std::uint64_t size = 0;
    // The sequence number of the file list the host put on the clipboard for a viewer's paste: those
    // files came from the viewer, so they are not offered back to it.
    std::optional<std::uint32_t> pasted_files;
};

// The one record of this process, shared by the input thread and the announcer.
LastClipboardWrite& last_clipboard_write();

}  // namespace quillmarsh::host::clipboard_watch
