#include "clipboard_watch/clipboard_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quillmarsh/exchange/uri_list.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::host::clipboard_watch {
namespace {

namespace fs = std::filesystem;

platform::ClipboardBytes bytes_of(const std::string& text) { return platform::ClipboardBytes(text.begin(), text.end()); }

TEST(ClipboardFiles, ReadsWhatWasWritten) {
    quillmarsh::testing::TempDir root;
    std::ofstream(root.path() / "a b.txt") << "12345";
    fs::create_directory(root.path() / "photos");
    const std::string odd = (root.path() / "bad\xFF.bin").string();
    std::ofstream(odd) << "x";
    auto clipboard = platform::in_memory_clipboard();
    EXPECT_FALSE(*clipboard_has_files(*clipboard));
    EXPECT_TRUE(read_clipboard_files(*clipboard)->empty());

    const std::vector<std::string> paths{(root.path() / "a b.txt").string(), (root.path() / "photos").string(), odd};
    ASSERT_TRUE(write_clipboard_files(*clipboard, paths));
    EXPECT_TRUE(*clipboard_has_files(*clipboard));
    const auto files = read_clipboard_files(*clipboard);
    ASSERT_TRUE(files) << files.error().message();
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0].name, "a b.txt");
    EXPECT_EQ((*files)[0].size, 5u);
    EXPECT_FALSE((*files)[0].dir);
    EXPECT_EQ((*files)[1].name, "photos");
    EXPECT_TRUE((*files)[1].dir);
    EXPECT_EQ((*files)[2].path, odd) << "the path keeps its bytes";
    EXPECT_EQ((*files)[2].name, "bad\uFFFD.bin");
}

TEST(ClipboardFiles, Refusals) {
    quillmarsh::testing::TempDir root;
    std::ofstream(root.path() / "f") << "";
    std::string many;
    for (int i = 0; i < 1025; ++i) many += "file://" + (root.path() / "f").string() + "\r\n";
    struct Case {
        std::string list;
        std::string error;
    };
    const Case cases[] = {
        {many, "Too many files were copied. Copy up to 20 at a time."},
        {"file:///\r\n", "This file name is not supported."},
        {"file://" + (root.path() / "gone").string() + "\r\n", "A copied file is no longer available."},
    };
    for (const Case& c : cases) {
        auto clipboard = platform::in_memory_clipboard();
        ASSERT_TRUE(clipboard->write({{"text/uri-list", bytes_of(c.list)}}));
        const auto files = read_clipboard_files(*clipboard);
        ASSERT_FALSE(files) << c.error;
        EXPECT_EQ(files.error().message(), c.error);
    }
    many.resize(many.size() / 1025 * 1024);
    auto clipboard = platform::in_memory_clipboard();
    ASSERT_TRUE(clipboard->write({{"text/uri-list", bytes_of(many)}}));
    EXPECT_EQ(read_clipboard_files(*clipboard)->size(), 1024u);
}

}  // namespace
}  // namespace quillmarsh::host::clipboard_watch
