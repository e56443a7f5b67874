#include "clipboard/clipboard_change.hpp"

#include "clipboard/sync_loop.hpp"

namespace quillmarsh::viewer::clipboard {

ClipboardChange observed_change(LocalClipboard content, std::optional<std::uint32_t> sequence) {
    std::optional<std::string> text;
    if (auto* held = std::get_if<local::Text>(&content)) text = held->text;
    return {.content = std::move(content), .text = std::move(text), .sequence = sequence};
}

void record_clipboard_change(SyncState& sync, ClipboardChange change) {
    if (change.sequence && change.sequence == sync.last_sequence) return;
    sync.last_sequence = change.sequence;
    // The clipboard was written again with the same text.
    if (change.text && sync.last_text && *change.text == *sync.last_text) return;
    sync.last_text = change.text;
    sync.pending_change = std::move(change);
    sync.pending_host_content.reset();
}

}  // namespace quillmarsh::viewer::clipboard
