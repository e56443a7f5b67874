#include "win/window/window_labels.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::window {
namespace {

TEST(WindowLabels, ViewerDisplayKeepsAFractionalScale) {
    EXPECT_EQ(viewer_display_text({1280, 720, 1.5, 60}), "ViewerDisplay { width: 1280, height: 720, scale: 1.5, refresh: 60 }");
    EXPECT_EQ(viewer_display_text({1920, 1080, 1.0, 144}), "ViewerDisplay { width: 1920, height: 1080, scale: 1.0, refresh: 144 }");
}

TEST(WindowLabels, HostDisplaysAreNamedWithTheirSize) {
    records::MonitorInfo named;
    named.name = "DELL U2720Q";
    named.width = 3840;
    named.height = 2160;
    records::MonitorInfo unnamed;
    unnamed.width = 1920;
    unnamed.height = 1080;
    EXPECT_EQ(display_label({named, unnamed}),
              (std::vector<std::string>{"DELL U2720Q 3840 \u00d7 2160", "Display 1920 \u00d7 1080"}));
    EXPECT_TRUE(display_label({}).empty());
}

}  // namespace
}  // namespace quillmarsh::viewer::window
