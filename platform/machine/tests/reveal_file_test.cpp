#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/reveal_file.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

TEST(RevealFile, OpensTheFilesFolderWithTheChosenProgram) {
    quillmarsh::testing::TempDir dir;
    const auto program = dir / "file-manager";
    ASSERT_TRUE(write_private_file(program, "#!/bin/sh\necho \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n"));
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    ::setenv(kRevealProgramVariable, program.c_str(), 1);
    ASSERT_TRUE(reveal_file(dir / "inbox" / "report 1.pdf"));
    const auto args = dir / "file-manager.args";
    ASSERT_TRUE(quillmarsh::testing::eventually([&] { return std::filesystem::exists(args); }));
    EXPECT_EQ(read_file(args).value_or(""), (dir / "inbox").string() + "\n");

    ::setenv(kRevealProgramVariable, "no-such-file-manager", 1);
    EXPECT_FALSE(reveal_file(dir / "x"));
    ::unsetenv(kRevealProgramVariable);
}

}  // namespace
}  // namespace quillmarsh::platform
