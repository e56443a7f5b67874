// quillmarsh-host on a private Xvfb keeps the X display awake while it streams and gives the screen
// saver back after; a window at the screen's edge stays on the screen through a viewer's smaller
// mode and is back in its place after the mode is restored.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/test_support/x_host_session_test.hpp"
#include "quillmarsh/test_support/x_test_client.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "x_extra_mode.hpp"
#include "x_screen_saver_probe.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ctl = records::control;
using test_support::eventually;

class HostXDesktopSession : public test_support::XHostSessionTest {
protected:
    void SetUp() override {
        XHostSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        capture_x_desktop(1920, 1080);
    }

    bool logged(const std::string& text) const { return host_log().find(text) != std::string::npos; }


    // The test client's 20 x 20 window as it is on the screen now.
    std::optional<test_support::TopLevelWindow> client_window() const {
        for (const auto& w : test_support::viewable_top_level_windows(xvfb->display())) {
            if (!w.override_redirect && w.width == 20 && w.height == 20) return w;
        }
        return std::nullopt;
    }
};

TEST_F(HostXDesktopSession, TheScreenSaverWaitsWhileAViewerWatchesAndStartsAfter) {
    const std::string display = xvfb->display();
    ASSERT_TRUE(e2e::set_screen_saver_timeout(display, 2));
    ASSERT_TRUE(eventually([&] { return e2e::screen_saver_on(display); }, 30s)) << "the saver never starts on this server";

    start_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    connect_viewer("saver-session");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return logged("activated display for remote session"); }, 40s)) << host_log();
    EXPECT_TRUE(eventually([&] { return !e2e::screen_saver_on(display); }, 30s)) << "the saver kept running";
    // Three of the saver's idle times with nobody at the display: it would have started by then.
    for (int sample = 0; sample < 30; ++sample) {
        ASSERT_FALSE(e2e::screen_saver_on(display)) << "the saver started during the session";
        std::this_thread::sleep_for(200ms);
    }

    ASSERT_TRUE(viewer->send(viewer->bye()));
    ASSERT_TRUE(eventually([&] { return logged("viewer left"); }, 40s)) << host_log();
    EXPECT_TRUE(eventually([&] { return e2e::screen_saver_on(display); }, 30s)) << "the saver never came back";
    EXPECT_EQ(host_sanitizer_reports(), "");
}

TEST_F(HostXDesktopSession, AWindowAtTheRightEdgeStaysOnAViewersSmallerModeAndGoesBackAfter) {
    const auto smaller = e2e::XExtraMode::add(xvfb->display(), 1280, 720);
    ASSERT_TRUE(smaller);
    auto client = test_support::XTestClient::open(xvfb->display());
    ASSERT_TRUE(client);
    const auto before = client_window();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->x, 1900);

    start_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    connect_viewer("window-places");
    if (HasFatalFailure()) return;
    auto control = viewer->channel("control");
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->send_text(R"({"type":"display-layout","requestId":1,"mode":"match","width":1280,"height":720})"));
    auto result = next_control<ctl::DisplayLayoutResult>([](const auto&) { return true; });
    ASSERT_TRUE(result) << "no answer to the layout request\n" << host_log();
    ASSERT_FALSE(result->error) << *result->error << "\n" << host_log();
    ASSERT_EQ(result->width, 1280u) << host_log();

    EXPECT_TRUE(eventually([&] {
        auto w = client_window();
        return w && w->x >= 0 && w->y >= 0 && w->x + w->width <= 1280 && w->y + w->height <= 720;
    }, 30s)) << "the window stayed off the screen";

    ASSERT_TRUE(viewer->send(viewer->bye()));
    ASSERT_TRUE(eventually([&] { return logged("viewer left"); }, 40s)) << host_log();
    EXPECT_TRUE(eventually([&] {
        auto w = client_window();
        return w && w->x == before->x && w->y == before->y && w->width == 20 && w->height == 20;
    }, 30s)) << "the window did not go back to its place";
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
