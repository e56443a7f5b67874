#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quillmarsh/platform/child_process.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

TEST(ChildProcess, ReceivesExactlyWhatIsWrittenAndSeesTheEndOfInput) {
    quillmarsh::testing::TempDir dir;
    const auto out = dir.path() / "got";
    auto child = spawn_child("/bin/sh", {"-c", "cat > \"$0\"; exit 3", out.string()});
    ASSERT_TRUE(child) << child.error().chain_text();
    ASSERT_TRUE(child->write_stdin("quillmarsh://connect?device=d\n"));
    child->close_stdin();
    EXPECT_EQ(child->wait().value(), 3);
    EXPECT_EQ(child->try_wait().value(), 3);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "quillmarsh://connect?device=d\n");
}

TEST(ChildProcess, AGoneChildFailsTheWriteInsteadOfEndingUs) {
    auto child = spawn_child("/bin/sh", {"-c", "exec 0<&-; sleep 60"});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->try_wait().value(), std::nullopt);
    ASSERT_TRUE(child->kill());
    EXPECT_EQ(child->wait().value(), 128 + 9);
    EXPECT_FALSE(child->write_stdin(std::string(1 << 17, 'x')));
    EXPECT_FALSE(spawn_child("/nonexistent/program", {}));
}

}  // namespace
}  // namespace quillmarsh::platform
