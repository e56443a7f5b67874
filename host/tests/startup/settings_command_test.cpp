#include "startup/settings_command.hpp"

#include <gtest/gtest.h>

#include "config/config_load.hpp"
#include "config/config_paths.hpp"
#include "config/config_store.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::settings_command {
namespace {

class SettingsCommandTest : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir dir_;
    host::testing::ScopedEnv env_{config::kConfigDirVariable, dir_.path().string()};
};

TEST_F(SettingsCommandTest, SavesTheLimitsAndKeepsEverythingElse) {
    config::Config config = config::default_config();
    config.pairing = config::Pairing{"dev-1", "Desk", "token", "chan", std::nullopt};
    config.match_display = false;
    config.api_base = "http://127.0.0.1:7";

    ::testing::internal::CaptureStdout();
    auto saved = run_settings(config, cli::Settings{config::EncoderPreference::Hardware, 60, 20000, std::nullopt});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Settings saved. Restart the host to apply them.\n");
    ASSERT_TRUE(saved) << saved.error().chain_text();

    auto loaded = config::load_config().value();
    EXPECT_EQ(loaded, config);
    EXPECT_EQ(loaded.encoder, config::EncoderPreference::Hardware);
    EXPECT_EQ(loaded.max_fps, 60u);
    EXPECT_EQ(loaded.max_bitrate_kbps, 20000u);
    EXPECT_FALSE(loaded.match_display);
    EXPECT_TRUE(loaded.pairing);
    EXPECT_EQ(loaded.api_base, "http://127.0.0.1:7");

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run_settings(config, cli::Settings{config::EncoderPreference::Auto, 30, 500, true}));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(config::load_config().value().match_display);
}

TEST_F(SettingsCommandTest, FailedSaveIsTheErrorAndPrintsNothing) {
    std::filesystem::create_directories(dir_ / "config.json" / "blocker");
    config::Config config = config::default_config();
    ::testing::internal::CaptureStdout();
    auto saved = run_settings(config, cli::Settings{config::EncoderPreference::Software, 30, 500, std::nullopt});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().chain_text().starts_with("could not write " + (dir_ / "config.json").string()));
}

}  // namespace
}  // namespace quillmarsh::host::settings_command
