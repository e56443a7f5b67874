#include "quillmarsh/common/saturating.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillmarsh {
namespace {

TEST(SaturatingRound, HalvesAwayFromZeroAndClampedEnds) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        std::uint32_t u32;
        std::int32_t i32;
    } cases[] = {
        {2.5, 3, 3},          {-2.5, 0, -3},     {2.49, 2, 2},          {nan, 0, 0},
        {inf, 4294967295u, 2147483647}, {-inf, 0, -2147483647 - 1}, {1e300, 4294967295u, 2147483647},
        {4294967295.4, 4294967295u, 2147483647}, {-0.4, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_round<std::uint32_t>(c.value), c.u32) << c.value;
        EXPECT_EQ(saturating_round<std::int32_t>(c.value), c.i32) << c.value;
    }
}

}  // namespace
}  // namespace quillmarsh
