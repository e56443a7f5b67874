#include "protected_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::priority {
namespace {

TEST(ProtectedPath, OwnerAndWritersOfTheFileAndEveryFolderAbove) {
    testing::TempDir dir;  // under /tmp: a sticky folder of the system's
    std::filesystem::create_directories(dir / "good");
    std::filesystem::create_directories(dir / "open");
    std::filesystem::create_directories(dir / "theirs");
    for (const char* name : {"good/host", "open/host", "theirs/host", "writable"}) {
        std::filesystem::copy_file("/bin/true", dir / name);
    }
    ::chmod((dir / "open").c_str(), 0777);
    ::chown((dir / "theirs").c_str(), 4321, 4321);
    ::chmod((dir / "writable").c_str(), 0757);
    std::filesystem::create_symlink(dir / "open" / "host", dir / "good" / "link");

    EXPECT_TRUE(protected_from_other_users(dir / "good" / "host"));
    EXPECT_TRUE(protected_from_other_users(dir.path()));
    EXPECT_FALSE(protected_from_other_users(dir / "open" / "host")) << "a folder others can write";
    EXPECT_FALSE(protected_from_other_users(dir / "theirs" / "host")) << "a folder the system does not own";
    EXPECT_FALSE(protected_from_other_users(dir / "writable")) << "a file others can write";
    EXPECT_FALSE(protected_from_other_users(dir / "good" / "link")) << "a link into an open folder";
    EXPECT_FALSE(protected_from_other_users(dir / "missing"));
    EXPECT_FALSE(protected_from_other_users("relative/host"));
    EXPECT_FALSE(protected_from_other_users("/tmp")) << "sticky passes only as a folder above";
}

}  // namespace
}  // namespace quillmarsh::priority
