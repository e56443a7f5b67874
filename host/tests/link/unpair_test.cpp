#include "link/unpair.hpp"

#include <gtest/gtest.h>

#include "config/config_account.hpp"
#include "config/config_load.hpp"
#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::unpair {
namespace {

TEST(UnpairTest, ForgetsThePairingWhetherOrNotThereWasOne) {
    quillmarsh::testing::TempDir dir;
    host::testing::ScopedEnv env(config::kConfigDirVariable, dir.path().string());
    for (bool paired : {true, false}) {
        config::Config config = config::default_config();
        if (paired) config.pairing = config::Pairing{"dev-1", "Desk", "token", "chan", std::nullopt};
        ASSERT_TRUE(config::save_account("dev-1", "a@b.test"));

        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(run_unpair(config));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pairing removed.\n");
        EXPECT_FALSE(config::load_config().value().pairing);
        EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));
    }
}

}  // namespace
}  // namespace quillmarsh::host::unpair
