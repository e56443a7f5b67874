#include "config/config_paths.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace quillmarsh::host::config {
namespace {

using host::testing::ScopedEnv;

TEST(ConfigPathsTest, OneFolderWhenTheVariableIsSet) {
    ScopedEnv dir(kConfigDirVariable, "/tmp/q-config");
    EXPECT_EQ(config_file_path().value(), "/tmp/q-config/config.json");
    EXPECT_EQ(config_dir().value(), "/tmp/q-config");
    EXPECT_EQ(log_file_path().value(), "/tmp/q-config/host.log");
}

TEST(ConfigPathsTest, EmptyVariableLeavesTheFileWithoutFolder) {
    ScopedEnv dir(kConfigDirVariable, "");
    EXPECT_EQ(config_file_path().value(), "config.json");
    EXPECT_EQ(config_dir().error().chain_text(), "the config file has no folder");
}

TEST(ConfigPathsTest, KnownFoldersWithoutTheVariable) {
    ScopedEnv dir(kConfigDirVariable, std::nullopt);
    ScopedEnv roaming("XDG_CONFIG_HOME", "/home/u/.cfg");
    ScopedEnv local("XDG_DATA_HOME", "/home/u/.data");
    EXPECT_EQ(config_file_path().value(), "/home/u/.cfg/quillmarsh/quillmarsh-host/config/config.json");
    EXPECT_EQ(log_file_path().value(), "/home/u/.data/quillmarsh/quillmarsh-host/data/host.log");
}

TEST(ConfigPathsTest, HomeFoldersWhenXdgIsUnsetOrRelative) {
    ScopedEnv dir(kConfigDirVariable, std::nullopt);
    ScopedEnv home("HOME", "/home/v");
    ScopedEnv roaming("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv local("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(config_file_path().value(), "/home/v/.config/quillmarsh/quillmarsh-host/config/config.json");
    EXPECT_EQ(log_file_path().value(), "/home/v/.local/share/quillmarsh/quillmarsh-host/data/host.log");
}

}  // namespace
}  // namespace quillmarsh::host::config
