#include "exchange/received_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::exchange {
namespace {

namespace fs = std::filesystem;

std::string digest_of(std::string_view text) { return crypto::hex(crypto::sha256(crypto::as_bytes(text))); }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class ReceivedFileTest : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir root;
    fs::path folder() const { return root.path() / "Downloads" / "Quillmarsh"; }

    Result<std::string> receive(const std::string& name, std::string_view text) {
        auto file = create_received_file(folder(), name, text.size());
        if (!file) return std::unexpected(file.error());
        const Bytes bytes(text.begin(), text.end());
        if (auto wrote = write_received_chunk(*file, 0, bytes); !wrote) return std::unexpected(wrote.error());
        return finish_received_file(std::move(*file), digest_of(text));
    }
};

TEST_F(ReceivedFileTest, TakenNamesGetTheNextNumber) {
    struct Case {
        std::string name;
        std::string saved;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"}, {"report.pdf", "report (2).pdf"}, {"report.pdf", "report (3).pdf"},
        {"README", "README"},         {"README", "README (2)"},         {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar (2).gz"},
    };
    for (const Case& c : cases) {
        const auto saved = receive(c.name, "content of " + c.saved);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(*saved, c.saved);
        EXPECT_EQ(contents(folder() / c.saved), "content of " + c.saved);
    }
    EXPECT_EQ(entries(folder() / ".part"), 0u) << "no temporary file stays";
}

TEST_F(ReceivedFileTest, AnEmptyFileFinishesWithTheDigestOfNothing) {
    auto saved = receive("empty.bin", "");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(fs::exists(folder() / "empty.bin"));
    EXPECT_EQ(fs::file_size(folder() / "empty.bin"), 0u);
}

TEST_F(ReceivedFileTest, RefusalsAndFailuresLeaveNothingBehind) {
    auto file = create_received_file(folder(), "a.bin", 10);
    ASSERT_TRUE(file);
    const fs::path temporary = file->temporary_path();
    EXPECT_EQ(temporary.parent_path(), folder() / ".part");
    EXPECT_EQ(temporary.filename().string().rfind("upload-", 0), 0u);
    EXPECT_EQ(temporary.filename().string().size(), 13u);
    EXPECT_EQ(fs::status(temporary).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_received_chunk(*file, 0, Bytes(4, 'x')));
    struct Case {
        std::uint64_t offset;
        std::size_t length;
    };
    for (const Case c : {Case{5, 1}, Case{0, 1}, Case{4, 7}, Case{4, 32'769}}) {
        const auto refused = write_received_chunk(*file, c.offset, Bytes(c.length, 'y'));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Invalid file chunk");
    }
    EXPECT_EQ(contents(temporary), "xxxx");
    const auto finished = finish_received_file(std::move(*file), digest_of("xxxx"));
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), "File integrity check failed");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(folder() / "a.bin"));

    std::string upper = digest_of("abc");
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto second = create_received_file(folder(), "b.bin", 3);
    ASSERT_TRUE(write_received_chunk(*second, 0, Bytes{'a', 'b', 'c'}));
    EXPECT_FALSE(finish_received_file(std::move(*second), upper));
    {
        auto abandoned = create_received_file(folder(), "c.bin", 3);
        ASSERT_TRUE(abandoned);
    }
    EXPECT_EQ(entries(folder()), 1u) << "only .part";
    EXPECT_EQ(entries(folder() / ".part"), 0u);
}

TEST_F(ReceivedFileTest, CreationChecks) {
    EXPECT_EQ(create_received_file(folder(), "con.txt", 1).error().message(), "This file name is not supported.");
    EXPECT_EQ(create_received_file(folder(), "big", 4'294'967'297).error().message(), "Files are limited to 4 GB each.");
    std::ofstream(root.path() / "blocker") << "a file where a folder should be";
    EXPECT_EQ(create_received_file(root.path() / "blocker" / "Quillmarsh", "a", 1).error().message(),
              "Could not create Downloads/Quillmarsh");
}

TEST_F(ReceivedFileTest, TheDownloadFolderIsTheUsersDownloadsQuillmarsh) {
    {
        testing::ScopedEnv downloads("XDG_DOWNLOAD_DIR", (root.path() / "dl").string());
        EXPECT_EQ(*locate_download_folder(), root.path() / "dl" / "Quillmarsh");
    }
    testing::ScopedEnv no_xdg("XDG_DOWNLOAD_DIR", std::nullopt);
    testing::ScopedEnv home("HOME", root.path().string());
    EXPECT_EQ(*locate_download_folder(), root.path() / "Downloads" / "Quillmarsh");
}

}  // namespace
}  // namespace quillmarsh::host::exchange
