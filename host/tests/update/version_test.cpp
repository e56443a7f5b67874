#include <gtest/gtest.h>

#include "update/version.hpp"

namespace quillmarsh::host::update {
namespace {

struct VersionCase {
    const char* a;
    const char* b;
    std::optional<Order> order;
};

TEST(UpdateVersions, CompareAsDigitStrings) {
    const VersionCase cases[] = {
        {"1.2.0-windows", "1.2", Order::Equal},
        {"1.2.10", "1.2.9", Order::Greater},
        {"1.2.9", "1.2.10", Order::Less},
        {"0.9", "00.9.0", Order::Equal},
        {"1.10", "1.9", Order::Greater},
        {"2.0-beta", "2.0", Order::Equal},
        {"1.2-beta.3", "1.2", Order::Equal},
        {"01.2", "1.2", Order::Equal},
        {"123456789012345678901234567890", "123456789012345678901234567889", Order::Greater},
        {"1..2", "1", std::nullopt},
        {"1.2.", "1", std::nullopt},
        {".1", "1", std::nullopt},
        {"1.2b", "1", std::nullopt},
        {"r1.2", "1", std::nullopt},
        {"", "1", std::nullopt},
        {"1", "1.2a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateVersions, HostVersionIsTheCoreOfItsText) {
    EXPECT_TRUE(std::string_view(host_version_text()).ends_with("-windows"));
    EXPECT_EQ(host_version().find('-'), std::string_view::npos);
}

}  // namespace
}  // namespace quillmarsh::host::update
