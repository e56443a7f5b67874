#pragma once

// One observed change of the local clipboard, and its record in the sync loop's state unless it was
// seen already.

#include <cstdint>
#include <optional>
#include <string>

#include "clipboard/local_clipboard.hpp"

namespace quillmarsh::viewer::clipboard {

struct ClipboardChange {
    // What the clipboard holds, as the sync reads it.
    LocalClipboard content;
    std::optional<std::string> text;
    // The clipboard's change counter; none where the clipboard keeps none.
    std::optional<std::uint32_t> sequence;
};

// The change that reading `content` at `sequence` observed.
ClipboardChange observed_change(LocalClipboard content, std::optional<std::uint32_t> sequence);

struct SyncState;

// Keeps `change` as the pending change unless its sequence number, or its text, is the last one seen;
// a kept change drops the host's content still to be written here, since the local change wins.
void record_clipboard_change(SyncState& sync, ClipboardChange change);

}  // namespace quillmarsh::viewer::clipboard
