#include "clipboard/clipboard_change.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::clipboard {
namespace {

ClipboardChange change(std::uint32_t sequence, std::optional<std::string> text) {
    return {{{"UTF8_STRING", {}}}, std::move(text), sequence};
}

TEST(ClipboardChange, RecordsOnlyNewChanges) {
    ClipboardSyncState state;
    state.pending_other = platform::ClipboardFormats{};
    record_clipboard_change(state, change(1, "a"));
    ASSERT_TRUE(state.pending_change);
    EXPECT_EQ(state.pending_change->sequence, 1u);
    EXPECT_EQ(state.last_text, "a");
    EXPECT_FALSE(state.pending_other);

    // The same sequence number again: ignored.
    state.pending_change.reset();
    record_clipboard_change(state, change(1, "b"));
    EXPECT_FALSE(state.pending_change);
    EXPECT_EQ(state.last_text, "a");

    // The same text written again: only the sequence number moves.
    state.pending_other = platform::ClipboardFormats{};
    record_clipboard_change(state, change(2, "a"));
    EXPECT_EQ(state.last_sequence, 2u);
    EXPECT_FALSE(state.pending_change);
    EXPECT_TRUE(state.pending_other);

    // A change without text clears the text and becomes the pending change.
    record_clipboard_change(state, change(3, std::nullopt));
    EXPECT_EQ(state.last_text, std::nullopt);
    ASSERT_TRUE(state.pending_change);
    EXPECT_EQ(state.pending_change->sequence, 3u);
    EXPECT_FALSE(state.pending_other);

    // A newer change replaces the one still pending.
    record_clipboard_change(state, change(4, "a"));
    EXPECT_EQ(state.pending_change->sequence, 4u);
    EXPECT_EQ(state.last_text, "a");
}

}  // namespace
}  // namespace quillmarsh::viewer::clipboard
