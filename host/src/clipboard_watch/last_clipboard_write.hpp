#pragma once

// The host's own last clipboard write, so that the announcer tells its digest instead of reading back.

#include <cstdint>
#include <mutex>
#include <string>

namespace quillmarsh::host::clipboard_watch {

struct LastClipboardWrite {
    std::mutex mutex;
    std::uint32_t sequence = 0;
    std::string digest;  // empty until the first write
    std::uint64_t size = 0;
};

// The one record of this process, shared by the input thread and the announcer.
LastClipboardWrite& last_clipboard_write();

}  // namespace quillmarsh::host::clipboard_watch
