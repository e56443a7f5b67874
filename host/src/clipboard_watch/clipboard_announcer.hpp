#pragma once

// Tells the viewer of every change of the host's clipboard while its exchange channel is open.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "clipboard_watch/clipboard_snapshot.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::clipboard_watch {

inline constexpr auto kAnnouncerInterval = std::chrono::milliseconds(250);

// The files last announced; "pull" serves them by index.
struct AnnouncedFiles {
    std::mutex mutex;
    std::vector<CopiedFile> files;
};

struct AnnouncerInputs {
    std::shared_ptr<rtc::peer_connection::DataChannel> channel;
    std::shared_ptr<platform::Clipboard> clipboard;
    LastClipboardWrite* last_write = &last_clipboard_write();
    std::shared_ptr<AnnouncedFiles> announced;
    std::uint32_t sequence = 0;  // read just before the start
};

// A first event at once, then one for each sequence number that holds still across its snapshot;
// ends when a send fails.
runtime::awaitable<void> clipboard_announcer_task(AnnouncerInputs inputs);

}  // namespace quillmarsh::host::clipboard_watch
