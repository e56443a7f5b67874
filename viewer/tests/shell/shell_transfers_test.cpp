#include "shell_fakes.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

void connect(ShellFixture& f) {
    f.shell->on_connection_event(ports::event::Connected{});
    f.deliver();
}

std::vector<std::string> notices(const ShellFixture& f) {
    std::vector<std::string> out;
    for (const auto& t : f.window.posted)
        if (t.starts_with(R"({"type":"log")")) {
            const auto at = t.find("\"message\":\"") + 11;
            out.push_back(t.substr(at, t.rfind('"') - at));
        }
    return out;
}

bool has(const std::vector<std::string>& texts, std::string_view text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); }

TEST(ShellTransfers, CancelAllDuringAReceiveEndsItBeforeTheNextFile) {
    ShellFixture f;
    f.ready();
    f.exchange->state.offered = {{"a.txt", 10, false}, {"b.txt", 10, false}, {"c.txt", 10, false}};
    f.run([&]() -> runtime::awaitable<void> {
        f.shell->start_receive_files(false, 0);
        co_await runtime::sleep(500ms);
        f.page_message(R"({"type":"action","action":{"name":"cancelTransfer"}})");
        co_await runtime::sleep(3s);
    });
    f.deliver();
    EXPECT_EQ(f.exchange->pulled, (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(has(notices(f), "Transfer cancelled"));
    EXPECT_EQ(f.calls.count("cancel_transfer"), 1u);
    EXPECT_FALSE(f.shell->transfer_state().busy);
}

TEST(ShellTransfers, ReceiveOutcomes) {
    struct Row {
        std::vector<bridge::RemoteFile> offered;
        bool single;
        std::uint64_t index;
        std::string notice;
        bool reveal;
    };
    std::vector<bridge::RemoteFile> many(21, {"f", 1, false});
    many.push_back({"d", 0, true});
    std::vector<bridge::RemoteFile> twenty(20, {"f", 1, false});
    twenty.push_back({"d", 0, true});
    const Row rows[] = {
        {{{"a.txt", 1, false}}, true, 0, "Saved 1 file to Downloads/Quillmarsh.", true},
        {{{"a.txt", 1, false}, {"b.txt", 1, false}}, false, 0, "Saved 2 files to Downloads/Quillmarsh.", true},
        {many, false, 0, "Receive up to 20 files at a time.", false},
        {twenty, false, 0, "Saved 20 files to Downloads/Quillmarsh.", true},
        {{{"dir", 0, true}}, true, 0, "Folders are skipped. Copy the files inside instead.", false},
        {{{"a/b", 1, false}}, true, 0, "This file name is not supported.", false},
    };
    for (const Row& row : rows) {
        ShellFixture f;
        f.ready();
        f.exchange->state.offered = row.offered;
        f.shell->refresh_transfers();  // the offer was shown before the user chose Receive
        f.run([&]() -> runtime::awaitable<void> {
            f.shell->start_receive_files(row.single, row.index);
            co_await runtime::sleep(30s);
        });
        EXPECT_EQ(f.shell->transfer_state().status, row.notice);
        EXPECT_EQ(f.shell->transfer_state().reveal, row.reveal) << row.notice;
        EXPECT_FALSE(f.shell->transfer_state().busy);
    }
}

TEST(ShellTransfers, ReceiveAllOfOnlyFoldersStartsNothing) {
    ShellFixture f;
    f.exchange->state.offered = {{"d", 0, true}};
    f.shell->start_receive_files(false, 0);
    EXPECT_FALSE(f.shell->transfer_state().busy);
}

TEST(ShellTransfers, TwoPasteShortcutsAtOnce) {
    ShellFixture f;
    f.ready();
    connect(f);
    f.exchange->local.content = ClipboardContent{std::string("hello")};
    f.run([&]() -> runtime::awaitable<void> {
        f.shell->spawn_paste_clipboard();
        f.shell->spawn_paste_clipboard();
        co_await runtime::sleep(5s);
    });
    f.deliver();
    EXPECT_EQ(f.exchange->pasted.size(), 1u);
    const auto texts = notices(f);
    EXPECT_TRUE(has(texts, "Wait for the current transfer to finish."));
    EXPECT_TRUE(has(texts, "Text pasted on the remote computer."));
    EXPECT_FALSE(f.shell->transfer_state().busy);
}

TEST(ShellTransfers, DropsByKindAndState) {
    struct Row {
        std::vector<std::string> files;
        bool alt;
        bool available;
        std::string expected_call;
    };
    const Row rows[] = {
        {{"/tmp/photo.PNG"}, false, true, "paste_clipboard_on_host"},
        {{"/tmp/photo.PNG"}, true, true, "send_files"},
        {{"/tmp/photo.png", "/tmp/b"}, false, true, "send_files"},
        {{"/tmp/notes"}, false, true, "send_files"},
        {{"/tmp/a.gif"}, false, true, "send_files"},
        {{"/tmp/a.txt"}, false, false, ""},
    };
    for (const Row& row : rows) {
        ShellFixture f;
        connect(f);
        f.exchange->available = row.available;
        f.run([&]() -> runtime::awaitable<void> {
            f.shell->drop_files(row.files, row.alt);
            co_await runtime::sleep(5s);
        });
        for (std::string_view call : {"paste_clipboard_on_host", "send_files"})
            EXPECT_EQ(f.calls.count(call), call == row.expected_call ? 1u : 0u) << row.files[0] << " " << call;
        if (!row.available) {
            EXPECT_EQ(f.shell->transfer_state().status, "Update the host to 0.1.8 or newer to transfer text and files.");
        }
    }
}

TEST(ShellTransfers, NoticeRevealAndReport) {
    ShellFixture f;
    f.shell->post_transfer_notice("a", true);
    f.shell->post_transfer_notice("a", false);
    EXPECT_TRUE(f.shell->transfer_state().reveal);
    EXPECT_EQ(f.shell->transfer_state().report, 2u);
    f.shell->post_transfer_notice("b", false);
    EXPECT_FALSE(f.shell->transfer_state().reveal);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
