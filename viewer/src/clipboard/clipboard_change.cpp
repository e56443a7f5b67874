#include "clipboard/clipboard_change.hpp"

namespace quillmarsh::viewer::clipboard {

void record_clipboard_change(ClipboardSyncState& state, ClipboardChange change) {
    if (change.sequence == state.last_sequence) return;
    state.last_sequence = change.sequence;
    // The clipboard was written again with the same text.
    if (change.text && state.last_text && *change.text == *state.last_text) return;
    state.last_text = change.text;
    state.pending_change = std::move(change);
    state.pending_other.reset();
}

}  // namespace quillmarsh::viewer::clipboard
