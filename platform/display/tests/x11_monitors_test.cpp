// The monitors of a private Xvfb read from several threads at once, as the host's capture and input
// threads do when a session starts; the sanitizer's leak check at exit is the judge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "quillmarsh/platform/displays.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::platform {
namespace {

TEST(X11Monitors, ThreadsReadingAtOnceAllSeeTheScreen) {
    auto started = test_support::Xvfb::start(640, 480);
    ASSERT_TRUE(started);
    ::setenv("DISPLAY", started->display().c_str(), 1);
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        readers.emplace_back([&wrong, t] {
            for (int i = 0; i < 100; ++i) {
                auto mode = displays::current_display_mode("\\\\.\\DISPLAY1");
                auto monitors = displays::enum_display_monitors();
                if (!mode || mode->width != 640 || mode->height != 480 || !monitors || monitors->size() != 1) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace quillmarsh::platform
