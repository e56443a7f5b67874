#include "clipboard/clipboard_change.hpp"

#include <gtest/gtest.h>

#include "clipboard/sync_loop.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

ClipboardChange text_change(std::uint32_t sequence, std::string text) {
    return observed_change(local::Text{std::move(text)}, sequence);
}

ClipboardChange picture_change(std::uint32_t sequence) { return observed_change(local::Png{{1, 2, 3}}, sequence); }

std::optional<std::uint32_t> pending_sequence(const SyncState& sync) {
    if (!sync.pending_change) return std::nullopt;
    return sync.pending_change->sequence;
}

TEST(ClipboardChange, ANewChangeIsPendingAndDropsTheHostContentNotYetWritten) {
    SyncState sync;
    sync.pending_host_content = local::Text{"from the host"};
    record_clipboard_change(sync, text_change(1, "a"));
    EXPECT_EQ(pending_sequence(sync), 1u);
    EXPECT_EQ(sync.pending_change->text, "a");
    EXPECT_EQ(sync.last_sequence, 1u);
    EXPECT_EQ(sync.last_text, "a");
    EXPECT_FALSE(sync.pending_host_content);
}

// Nothing new: the change is not pending and the host's content still waits to be written.
TEST(ClipboardChange, TheSameSequenceNumberIsIgnoredAndTheSameTextOnlyMovesIt) {
    struct Case {
        const char* name;
        ClipboardChange again;
        std::uint32_t last_sequence;
    } cases[] = {
        {"the same sequence number", text_change(1, "b"), 1},
        {"the same text", text_change(2, "a"), 2},
    };
    for (const auto& c : cases) {
        SyncState sync;
        record_clipboard_change(sync, text_change(1, "a"));
        sync.pending_change.reset();
        sync.pending_host_content = local::Text{"from the host"};
        record_clipboard_change(sync, c.again);
        EXPECT_FALSE(sync.pending_change) << c.name;
        EXPECT_EQ(sync.last_text, "a") << c.name;
        EXPECT_EQ(sync.last_sequence, c.last_sequence) << c.name;
        EXPECT_TRUE(sync.pending_host_content) << c.name;
    }
}

TEST(ClipboardChange, AChangeWithoutTextClearsTheTextAndIsPending) {
    SyncState sync;
    record_clipboard_change(sync, text_change(1, "a"));
    record_clipboard_change(sync, picture_change(2));
    EXPECT_EQ(sync.last_text, std::nullopt);
    EXPECT_EQ(pending_sequence(sync), 2u);
    EXPECT_TRUE(std::holds_alternative<local::Png>(sync.pending_change->content));
    // The text that came before it is new again.
    record_clipboard_change(sync, text_change(3, "a"));
    EXPECT_EQ(pending_sequence(sync), 3u);
    EXPECT_EQ(sync.last_text, "a");
}

TEST(ClipboardChange, ANewerChangeReplacesThePendingOne) {
    SyncState sync;
    record_clipboard_change(sync, text_change(1, "a"));
    record_clipboard_change(sync, text_change(2, "b"));
    EXPECT_EQ(pending_sequence(sync), 2u);
    EXPECT_EQ(sync.pending_change->text, "b");
}

// A clipboard without a counter: every read is a change, unless its text is the last one.
TEST(ClipboardChange, WithoutSequenceNumbersOnlyTheTextDecides) {
    SyncState sync;
    record_clipboard_change(sync, observed_change(local::Nothing{}, std::nullopt));
    EXPECT_TRUE(sync.pending_change);
    sync.pending_change.reset();
    record_clipboard_change(sync, observed_change(local::Text{"a"}, std::nullopt));
    EXPECT_TRUE(sync.pending_change);
    sync.pending_change.reset();
    record_clipboard_change(sync, observed_change(local::Text{"a"}, std::nullopt));
    EXPECT_FALSE(sync.pending_change);
}

}  // namespace
}  // namespace quillmarsh::viewer::clipboard
