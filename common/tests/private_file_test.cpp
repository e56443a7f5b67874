#include "quillmarsh/common/private_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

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
