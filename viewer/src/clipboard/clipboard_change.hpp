#pragma once

// The newest change of the local clipboard, kept in the sync loop's state unless it was seen already.

#include <cstdint>
#include <optional>
#include <string>

#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::viewer::clipboard {

struct ClipboardChange {
    // What the clipboard holds now, in the formats the sync loop read.
    platform::ClipboardFormats content;
    std::optional<std::string> text;
    // The system clipboard's sequence number of this change.
    std::uint32_t sequence = 0;
};

// What record_clipboard_change uses of the clipboard sync loop's state.
struct ClipboardSyncState {
    std::uint32_t last_sequence = 0;
    std::optional<std::string> last_text;
    // The recorded change the loop has still to act on.
    std::optional<ClipboardChange> pending_change;
    // The loop's other waiting item; a newer change makes it stale.
    std::optional<platform::ClipboardFormats> pending_other;
};

void record_clipboard_change(ClipboardSyncState& state, ClipboardChange change);

}  // namespace quillmarsh::viewer::clipboard
