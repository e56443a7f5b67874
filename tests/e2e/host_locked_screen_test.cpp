// quillmarsh-host on a private Xvfb whose screen saver is forced on (the display's lock), with the
// priority service installed beside it: the viewer is told the computer is locked, the host streams
// the sign-in screen through the service and holds the viewer's screen mode back; once the saver is
// reset the viewer is told, and the desktop comes back in the viewer's mode.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/simulated_machine_environment.hpp"
#include "quillmarsh/test_support/x_host_session_test.hpp"
#include "x_extra_mode.hpp"
#include "x_screen_saver_probe.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ctl = records::control;
using test_support::eventually;

bool priority_running() {
    auto manager = platform::ServiceManager::open(false);
    if (!manager) return false;
    auto service = manager->open_service("QuillmarshPriority", false);
    if (!service) return false;
    return service->query_status().value_or(platform::ServiceStatus{}).current_state == platform::ServiceState::Running;
}

class HostLockedScreen : public test_support::XHostSessionTest {
protected:
    void SetUp() override {
        XHostSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        capture_x_desktop(1920, 1080);
    }

    // The priority service installed from a download folder that holds the host, which it then serves.
    std::filesystem::path install_priority_beside_host() {
        const auto downloads = machine.root() / "downloads";
        std::filesystem::create_directories(downloads);
        std::filesystem::copy_file(QUILLMARSH_PRIORITY_PROGRAM, downloads / "quillmarsh-priority");
        std::filesystem::copy_file(QUILLMARSH_HOST_PROGRAM, downloads / "quillmarsh-host");
        auto env = machine.environment();
        env.push_back("DISPLAY=" + xvfb->display());
        auto install = test_support::run_program(downloads / "quillmarsh-priority", {"install"}, env);
        EXPECT_EQ(install.exit_code, 0) << install.error_output;
        EXPECT_TRUE(eventually(priority_running, 20s)) << "the priority service did not start";
        return downloads / "quillmarsh-host";
    }

    // A viewer whose hello names a 1280 x 720 screen, with its channels open.
    void connect_viewer_with_screen() {
        auto grant = test_support::ViewerGrant::issue(*backend, *device, "locked-session");
        ASSERT_TRUE(grant) << grant.error().chain_text();
        test_support::TestViewer::Options options;
        options.caps.display = records::ViewerDisplay{.width = 1280, .height = 720, .scale = 1.0};
        auto joined = test_support::TestViewer::join(std::move(*grant), options);
        ASSERT_TRUE(joined) << joined.error().chain_text();
        viewer = std::move(*joined);
        ASSERT_TRUE(viewer->offer());
        ASSERT_TRUE(viewer->wait_channels_open(20s)) << fmt::format("{}", fmt::join(viewer->errors(), "; "));
    }

    bool logged(const std::string& text) const { return host_log().find(text) != std::string::npos; }

    test_support::SimulatedMachineEnvironment machine;
};

TEST_F(HostLockedScreen, TheSignInScreenStreamsWhileLockedAndTheDesktopInTheViewersModeAfter) {
    const std::string display = xvfb->display();
    const auto smaller = e2e::XExtraMode::add(display, 1280, 720);
    ASSERT_TRUE(smaller);
    const auto host_program = install_priority_beside_host();
    if (HasFailure()) return;

    // No idle saver of its own: the one that runs is the lock.
    ASSERT_TRUE(e2e::set_screen_saver_timeout(display, 0));
    ASSERT_TRUE(e2e::force_screen_saver(display, true));
    ASSERT_TRUE(e2e::screen_saver_on(display));

    start_host(host_program);
    if (HasFatalFailure()) return;
    connect_viewer_with_screen();
    if (HasFatalFailure()) return;

    EXPECT_TRUE(next_control<ctl::HostLocked>([](const ctl::HostLocked& m) { return m.on; })) << host_log();
    EXPECT_TRUE(eventually([&] { return logged("showing the sign-in screen through the priority service: 1920x1080 at (0, 0)"); }, 40s))
        << host_log();
    EXPECT_TRUE(logged("could not match the viewer's screen: the computer is locked; the display changes once it is unlocked"))
        << host_log();
    EXPECT_TRUE(next_control<ctl::Screen>([](const ctl::Screen& s) { return s.width == 1920 && s.height == 1080; }))
        << "no sign-in picture went out\n" << host_log();
    EXPECT_TRUE(e2e::screen_saver_on(display)) << "the stream lifted the lock";

    ASSERT_TRUE(e2e::force_screen_saver(display, false));
    // The capture may restart on the desktop before the watcher's next look: either may come first.
    bool told_unlocked = false, desktop_in_viewers_mode = false;
    const auto limit = std::chrono::steady_clock::now() + 40s;
    while (!(told_unlocked && desktop_in_viewers_mode) && std::chrono::steady_clock::now() < limit) {
        auto text = viewer->next_message("control", 1s);
        if (!text) continue;
        auto message = records::deserialize_control_message(*text, json::kViewer);
        if (!message) continue;
        if (auto* locked = std::get_if<ctl::HostLocked>(&*message)) told_unlocked = told_unlocked || !locked->on;
        if (auto* screen = std::get_if<ctl::Screen>(&*message)) {
            desktop_in_viewers_mode = desktop_in_viewers_mode || (screen->width == 1280 && screen->height == 720);
        }
    }
    EXPECT_TRUE(told_unlocked) << host_log();
    EXPECT_TRUE(desktop_in_viewers_mode) << "the desktop did not come back in the viewer's mode\n" << host_log();
    EXPECT_TRUE(logged("desktop matched to the viewer's screen after the unlock")) << host_log();
    EXPECT_TRUE(logged("the sign-in screen's pictures ended")) << host_log();
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
