#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/reveal_file.hpp"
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
    for (int i = 0; i < 500 && !std::filesystem::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(args).value_or(""), (dir / "inbox").string() + "\n");

    ::setenv(kRevealProgramVariable, "no-such-file-manager", 1);
    EXPECT_FALSE(reveal_file(dir / "x"));
    ::unsetenv(kRevealProgramVariable);
}

}  // namespace
}  // namespace quillmarsh::platform
