#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "quillmarsh/platform/main_window.hpp"
#include "support/gtk_on_xvfb.hpp"
#include "win/render/window_presenter.hpp"

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;

// The connect-failure box on a display without a window manager: Return presses its first button,
// Escape closes it with none.
TEST(GtkDialogOnXvfb, TheBoxAnswersReturnAndEscape) {
    auto xvfb = viewer::testing::GtkOnXvfb::start(800, 600);
    if (!xvfb) GTEST_SKIP() << "no Xvfb";
    render::WindowPresenter presenter;
    platform::window::WindowOptions options;
    options.width = 320;
    options.height = 240;
    options.surface = platform::window::SurfaceChoice::Cairo;
    auto window = platform::window::GtkMainWindow::create(options, presenter, [](const auto&) {});
    ASSERT_TRUE(window) << window.error().chain_text();
    struct Case {
        const char* key;
        std::optional<std::size_t> answer;
    };
    for (const auto& c : {Case{"Return", 0}, Case{"Escape", std::nullopt}}) {
        std::atomic<bool> answered{false};
        std::thread presser([&] {
            for (int tries = 0; tries < 10 && !answered; ++tries) {
            // No window manager gives the box the focus: the newest window named Quillmarsh is the box.
            const std::string command = "DISPLAY=" + xvfb->display() +
                                        " sh -c 'for i in $(seq 50); do [ $(xdotool search --onlyvisible --name Quillmarsh | wc -l)"
                                        " -ge 2 ] && break; sleep 0.1; done;"
                                        " w=$(xdotool search --onlyvisible --name Quillmarsh | sort -n | tail -1);"
                                        " xdotool windowfocus --sync $w key " + c.key + "'";
                if (std::system(command.c_str()) != 0) ADD_FAILURE() << "xdotool";
                std::this_thread::sleep_for(1s);
            }
        });
        EXPECT_EQ((*window)->ask("Quillmarsh", "Could not reach Study PC.", {"Try Again", "Close"}), c.answer) << c.key;
        answered = true;
        presser.join();
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::window
