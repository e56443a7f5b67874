#include "win/window/home_activation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;

TEST(HomeActivation, TheSecondHomeWindowWakesTheFirst) {
    EXPECT_EQ(home_event_name("/Home/ANN/.local/share/Quillmarsh"), home_event_name("/home/ann/.local/share/quillmarsh"));
    EXPECT_EQ(home_event_name("/x").size(), std::string("Quillmarsh.Viewer.Home.").size() + 64);
    const std::filesystem::path folder = "/tmp/quillmarsh-home-test-" + std::to_string(::getpid());
    auto first = claim_home_window(folder);
    ASSERT_TRUE(first && first->has_value());
    auto second = claim_home_window(folder);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE((*first)->wait(1000ms));
}

}  // namespace
}  // namespace quillmarsh::viewer::window
