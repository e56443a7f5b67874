#include "quillmarsh/common/private_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "quillmarsh/testing/file_modes.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(PrivateFile, WritesOwnerOnlyAndCreatesFolders) {
    testing::TempDir dir;
    auto target = dir / "a/b/config.json";
    ASSERT_TRUE(write_private_file(target, std::string_view("{\"x\":1}")));
    EXPECT_EQ(*read_file(target), "{\"x\":1}");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(target.parent_path()), 1u);  // no temporary file left

    ASSERT_TRUE(write_private_file(target, std::string_view("second")));
    EXPECT_EQ(*read_file(target), "second");
}

// Under a shell's umask, every folder the write makes is the owner's alone; one that was there keeps its mode.
TEST(PrivateFile, FoldersItMakesAreOwnerOnlyUnderAnOpenUmask) {
    testing::ScopedUmask umask(022);
    testing::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
    ASSERT_TRUE(write_private_file(dir / "shared/a/b/config.json", std::string_view("{}")));
    EXPECT_EQ(testing::permission_bits(dir / "shared"), 0755u);
    EXPECT_EQ(testing::permission_bits(dir / "shared/a"), 0700u);
    EXPECT_EQ(testing::permission_bits(dir / "shared/a/b"), 0700u);
    EXPECT_EQ(testing::permission_bits(dir / "shared/a/b/config.json"), 0600u);

    ASSERT_TRUE(create_private_folders(dir / "logs/x/"));
    EXPECT_EQ(testing::permission_bits(dir / "logs"), 0700u);
    EXPECT_EQ(testing::permission_bits(dir / "logs/x"), 0700u);
    EXPECT_TRUE(create_private_folders(dir / "logs/x"));  // there already
}

// A new file is made 0600; one left readable by others, as older versions wrote logs, is narrowed and kept.
TEST(PrivateFile, OpenedFilesAreOwnerOnlyUnderAnOpenUmask) {
    testing::ScopedUmask umask(022);
    testing::TempDir dir;
    auto made = open_private_file(dir / "new.log", O_WRONLY | O_APPEND);
    ASSERT_TRUE(made) << made.error().chain_text();
    ::close(*made);
    EXPECT_EQ(testing::permission_bits(dir / "new.log"), 0600u);

    const auto old = dir / "old.log";
    const int fd = ::open(old.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(fd, "kept\n", 5), 5);
    ::close(fd);
    auto reopened = open_private_file(old, O_WRONLY | O_APPEND);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(::write(*reopened, "more\n", 5), 5);
    ::close(*reopened);
    EXPECT_EQ(testing::permission_bits(old), 0600u);
    EXPECT_EQ(*read_file(old), "kept\nmore\n");

    auto missing = open_private_file(dir / "none/x.log", O_WRONLY);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain_text(), "could not open " + (dir / "none/x.log").string() + ": No such file or directory (os error 2)");
}

TEST(PrivateFile, FailedWriteLeavesTheOldFileIntact) {
    testing::TempDir dir;
    auto target = dir / "config.json";
    ASSERT_TRUE(write_private_file(target, std::string_view("old content")));

    // A file size limit makes the write fail half-way through.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = write_private_file(target, std::string(1000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);

    ASSERT_FALSE(result);
    EXPECT_NE(result.error().chain_text().find("could not write"), std::string::npos);
    EXPECT_EQ(*read_file(target), "old content");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(PrivateFile, ErrorTexts) {
    auto no_folder = write_private_file("config.json", std::string_view("x"));
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().chain_text(), "the file has no folder");

    testing::TempDir dir;
    ASSERT_TRUE(write_private_file(dir / "file", std::string_view("x")));
    auto blocked = write_private_file(dir / "file/inner/target", std::string_view("x"));
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().chain_text().starts_with("could not create " + (dir / "file/inner").string()));
}

TEST(ReadFile, RefusesFoldersAndMissingFiles) {
    testing::TempDir dir;
    EXPECT_FALSE(read_file(dir.path()));
    auto missing = read_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().has_kind(ErrorKind::NotFound));
}

}  // namespace
}  // namespace quillmarsh
