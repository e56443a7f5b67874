// Headless Chromium as the viewer of quillmarsh-host run with its synthetic display, all inside the
// private network: the bridge program takes its grant with the viewer's sign-in, carries the
// page's signals onto the host's realtime channel sealed as the viewer seals them, and the page
// plays the stream in its <video>.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "browser.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"

namespace quillmarsh::tests::browser {
namespace {

using namespace std::chrono_literals;
using test_support::file_text;

class ChromiumViewsTheLiveHost : public test_support::LiveHostTest {
protected:
    std::filesystem::path host_folder() const override { return folder.path() / "host"; }

    void SetUp() override {
        LiveHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto tools = find_browser_tools(); !tools) GTEST_SKIP() << tools.error().chain_text();
        auto signed_in = test_support::sign_in_viewer(*backend, folder.path());
        ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
    }
};

TEST_F(ChromiumViewsTheLiveHost, ThePagePlaysTheSyntheticPictureAtTheHeightItAskedFor) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    auto link = test_support::dashboard_connect_link(*backend, device->id);
    ASSERT_TRUE(link) << link.error().chain_text();

    // 640x360: the synthetic 1920x1080 screen scaled to the height the page asks for.
    const auto shot = folder.path() / "page.png";
    const auto reports = folder.path() / "bridge-sanitizer";
    test_support::ChildProcess bridge(
        QUILLMARSH_BRIDGE_PROGRAM,
        {"--height", "360", "--frames", "30", "--deadline-ms", "15000", "--screenshot", shot.string(), *link},
        {"ASAN_OPTIONS=" + test_support::sanitizer_options(reports)});
    std::string printed;
    while (auto line = bridge.read_line(30s)) printed += *line + "\n";
    EXPECT_EQ(bridge.wait(), 0) << printed << test_support::sanitizer_reports(reports) << host_log();

    std::smatch frames;
    ASSERT_TRUE(std::regex_search(printed, frames, std::regex(R"(\nframes decoded: (\d+)\n)"))) << printed;
    EXPECT_GT(std::stoi(frames[1]), 0) << printed;
    EXPECT_NE(printed.find("\nvideo size: 640x360\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(R"("videoCodec":"video/H264")"), std::string::npos) << printed;
    // Offered as the viewer offers, the stream comes with the host's FlexFEC.
    EXPECT_NE(printed.find(R"("flexfecNegotiated":true)"), std::string::npos) << printed;
    EXPECT_EQ(file_text(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "no screenshot at " << shot;

    stop_host();
}

}  // namespace
}  // namespace quillmarsh::tests::browser
