// quillmarsh-host on a private Xvfb changes the desktop mode for a viewer, puts it back when the
// viewer leaves and is stopped at once, while its windows are still being put back: it ends cleanly
// every time, with nothing touching the X display after its exit began.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/test_support/x_host_session_test.hpp"
#include "x_extra_mode.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ctl = records::control;

using HostExitAfterRestore = test_support::XHostSessionTest;

TEST_F(HostExitAfterRestore, AHostStoppedRightAfterItRestoredTheModeEndsCleanly) {
    environment["QUILLMARSH_SYNTHETIC"] = std::nullopt;  // the X display itself, whose mode changes
    const auto smaller = e2e::XExtraMode::add(xvfb->display(), 1024, 576);
    ASSERT_TRUE(smaller);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 0) {
            start_host(QUILLMARSH_HOST_PROGRAM);
        } else {
            run_host(QUILLMARSH_HOST_PROGRAM);
        }
        if (HasFatalFailure()) return;
        connect_viewer("restore-exit-" + std::to_string(round));
        if (HasFatalFailure()) return;

        auto control = viewer->channel("control");
        ASSERT_TRUE(control);
        ASSERT_TRUE(control->send_text(R"({"type":"display-layout","requestId":1,"mode":"match","width":1024,"height":576})"));
        auto result = next_control<ctl::DisplayLayoutResult>([](const auto&) { return true; });
        ASSERT_TRUE(result) << "no answer to the layout request\n" << host_log();
        ASSERT_FALSE(result->error) << *result->error << "\n" << host_log();
        ASSERT_EQ(result->width, std::optional<std::uint32_t>(1024)) << "the mode did not change\n" << host_log();

        // The viewer leaves, the mode goes back and the host is stopped at once.
        ASSERT_TRUE(viewer->send(viewer->bye()));
        ASSERT_TRUE(test_support::eventually([&] { return host_log().find("viewer left") != std::string::npos; }, 40s))
            << host_log();
        stop_host();
        host.reset();
        viewer.reset();
    }
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
