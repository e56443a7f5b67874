// What a clipboard snapshot announces, case by case, on an in-memory clipboard.

#include <gtest/gtest.h>

#include <fstream>

#include "clipboard_watch/clipboard_snapshot.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::host::clipboard_watch {
namespace {

platform::ClipboardFormats text_format(const std::string& text) {
    platform::ClipboardFormats formats;
    formats.emplace_back(kClipboardTextFormat, platform::ClipboardBytes(text.begin(), text.end()));
    return formats;
}

std::string digest_member(const std::string& event) {
    auto value = json::parse(event);
    const json::Value* digest = value ? value->find("digest") : nullptr;
    return digest != nullptr && digest->as_string() != nullptr ? *digest->as_string() : "";
}

struct TextCase {
    const char* name;
    std::size_t bytes;
    bool digest;
};

class SnapshotTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SnapshotTextTest, TextGetsADigestWithinItsLimit) {
    auto clipboard = platform::in_memory_clipboard();
    LastClipboardWrite record;
    const std::string text(GetParam().bytes, 'x');
    auto sequence = clipboard->write(text_format(text));
    ASSERT_TRUE(sequence);
    ClipboardSnapshot snapshot = clipboard_snapshot(*clipboard, record, *sequence);
    EXPECT_EQ(digest_member(snapshot.event),
              GetParam().digest ? "text:" + crypto::hex(crypto::sha256(crypto::as_bytes(text))) : "");
}

INSTANTIATE_TEST_SUITE_P(Texts, SnapshotTextTest,
                         ::testing::Values(TextCase{"Empty", 0, false}, TextCase{"AtTheLimit", 4'194'304, true},
                                           TextCase{"OverTheLimit", 4'194'305, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardSnapshot, TheHostsOwnWriteIsAnnouncedFromTheRecord) {
    auto clipboard = platform::in_memory_clipboard();
    LastClipboardWrite record;
    auto sequence = clipboard->write(text_format("hello"));
    record.sequence = *sequence;
    record.digest = "text:from-the-record";
    record.size = 5;
    EXPECT_EQ(digest_member(clipboard_snapshot(*clipboard, record, *sequence).event), "text:from-the-record");
    EXPECT_EQ(digest_member(clipboard_snapshot(*clipboard, record, *sequence + 1).event).substr(0, 5), "text:");
    EXPECT_NE(digest_member(clipboard_snapshot(*clipboard, record, *sequence + 1).event), "text:from-the-record");
}

TEST(ClipboardSnapshot, EveryCopiedFileIsListedWithoutADigestUpToTheReadersLimit) {
    struct Case {
        std::size_t files, name_length;
        std::size_t listed;
        std::size_t event_above;  // bytes
    };
    for (const Case& c : {Case{1024, 4, 1024, 0}, Case{1024, 100, 1024, 65'536}, Case{1025, 4, 0, 0}}) {
        quillmarsh::testing::TempDir dir;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.files; ++i) {
            const auto path = dir.path() / (std::string(c.name_length, 'n') + std::to_string(i));
            { std::ofstream(path) << "x"; }
            paths.push_back(path.string());
        }
        auto clipboard = platform::in_memory_clipboard();
        ASSERT_TRUE(write_clipboard_files(*clipboard, paths));
        ASSERT_TRUE(clipboard->write([&] {
            auto formats = text_format("also text");
            formats.emplace_back("text/uri-list", *clipboard->read("text/uri-list").value());
            return formats;
        }()));
        LastClipboardWrite record;
        ClipboardSnapshot snapshot = clipboard_snapshot(*clipboard, record, clipboard->sequence_number());
        EXPECT_EQ(digest_member(snapshot.event), "") << c.files;
        EXPECT_GT(snapshot.event.size(), c.event_above) << c.name_length;
        ASSERT_EQ(snapshot.files.size(), c.listed) << c.files;
        auto event = json::parse(snapshot.event);
        ASSERT_TRUE(event);
        const auto& listed = *event->find("files")->as_array();
        ASSERT_EQ(listed.size(), c.listed);
        for (std::size_t i = 0; i < c.listed; ++i) {
            EXPECT_EQ(*listed[i].find("name")->as_string(), std::string(c.name_length, 'n') + std::to_string(i));
            EXPECT_EQ(snapshot.files[i].path, paths[i]);
        }
    }
}

}  // namespace
}  // namespace quillmarsh::host::clipboard_watch
