#include "quillmarsh/platform/package_identity.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::platform {
namespace {

TEST(PackageIdentityTest, NeverPackagedHereUnlessSimulated) {
    simulate_package_identity(std::nullopt);
    EXPECT_FALSE(query_package_identity());
    EXPECT_FALSE(has_package_identity());
    EXPECT_EQ(distribution_channel(), "direct");

    simulate_package_identity(true);
    EXPECT_TRUE(query_package_identity());
    EXPECT_TRUE(has_package_identity());
    EXPECT_EQ(distribution_channel(), "microsoft-store");
    simulate_package_identity(std::nullopt);
}

}  // namespace
}  // namespace quillmarsh::platform
