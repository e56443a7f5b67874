#include "quillmarsh/platform/touch_points.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::platform {
namespace {

class TouchPointsTest : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv("QUILLMARSH_SIMULATED_TOUCH_POINTS");
        ::unsetenv("DISPLAY");
    }
};

// Xvfb has a core pointer and XTest devices, none of them a touch screen.
TEST_F(TouchPointsTest, AnXDisplayWithoutATouchScreenHasNone) {
    auto xvfb = test_support::Xvfb::start();
    ASSERT_TRUE(xvfb);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    EXPECT_EQ(maximum_touches(), 0u);
    ::unsetenv("DISPLAY");
    EXPECT_EQ(maximum_touches(), 0u);
}

TEST_F(TouchPointsTest, TheSimulatedMachineSaysHowManyAndAMalformedCountIsIgnored) {
    const struct {
        const char* value;
        std::uint32_t touches;
    } cases[] = {{"10", 10}, {"0", 0}, {"1", 1}, {"ten", 0}, {"-1", 0}, {"", 0}, {"5 ", 0}};
    for (const auto& c : cases) {
        ::setenv("QUILLMARSH_SIMULATED_TOUCH_POINTS", c.value, 1);
        EXPECT_EQ(maximum_touches(), c.touches) << '"' << c.value << '"';
    }
}

}  // namespace
}  // namespace quillmarsh::platform
