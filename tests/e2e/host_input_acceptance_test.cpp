// quillmarsh-host run on a private Xvfb: what a viewer sends on its "input" channel reaches the X
// display through the real session, whatever a viewer other than ours puts in between.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "quillmarsh/test_support/x_host_session_test.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"

namespace quillmarsh {
namespace {

using test_support::XRecordedEvent;

using namespace std::chrono_literals;
using HostInputAcceptance = test_support::XHostSessionTest;

// Sends each event in an input edge of its own, epochs counted from `first_epoch`.
void send_edges(rtc::peer_connection::DataChannel& input, const std::vector<std::string>& events, std::size_t first_epoch) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_TRUE(input.send_text(
            fmt::format(R"({{"t":"input-edge","epoch":{},"motion":null,"event":{}}})", first_epoch + i, events[i])));
    }
}

// The process runs (a zombie does not).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return stat >> pid_text >> name >> state && state != "Z";
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An event beyond its bounds inside an input edge is dropped; its edge still closes the epoch, so
// the keys of later edges reach the display.
TEST_F(HostInputAcceptance, KeysAfterAnEdgeWithAnEventBeyondItsBoundsReachTheDisplay) {
    auto recorder = test_support::XInputRecorder::open(xvfb->display());
    ASSERT_TRUE(recorder);
    run_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    connect_viewer("input-session");
    if (HasFatalFailure()) return;
    auto input = viewer->channel("input");
    ASSERT_TRUE(input);
    send_edges(*input,
               {R"({"t":"md","b":5,"x":-1,"y":-1})",  // no sixth button
                R"({"t":"kd","code":"KeyQ","key":"q"})", R"({"t":"ku","code":"KeyQ","key":"q"})"},
               0);
    auto key = recorder->next(XRecordedEvent::Kind::Key);
    ASSERT_TRUE(key) << "no key reached the display\n" << host_log();
    EXPECT_EQ(key->text, "q");
}

// The X server ends under a running host with a viewer attached (a user logging out) and a new one
// starts on the same display: the host lives on, captures the new server's screen and injects
// the viewer's keys there.
TEST_F(HostInputAcceptance, TheHostOutlivesItsXServerAndWorksOnTheNextOne) {
    environment["QUILLMARSH_SYNTHETIC"] = std::nullopt;  // the X display's own picture
    run_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    connect_viewer("restart-session");
    if (HasFatalFailure()) return;
    const std::string streaming = "streaming 1280x720";
    ASSERT_TRUE(test_support::eventually([&] { return count_of(host_log(), streaming) >= 1; }, 30s)) << host_log();

    xvfb->stop();
    ASSERT_TRUE(test_support::eventually([&] { return host_log().find("capture failed") != std::string::npos; }, 30s))
        << host_log();
    ASSERT_TRUE(running(host->pid())) << "the host ended with its X server\n" << host_log();

    ASSERT_TRUE(xvfb->start_again());
    auto recorder = test_support::XInputRecorder::open(xvfb->display());
    ASSERT_TRUE(recorder);
    const std::size_t streams_before = count_of(host_log(), streaming);
    ASSERT_TRUE(test_support::eventually([&] { return count_of(host_log(), streaming) > streams_before; }, 30s))
        << "no capture of the new server\n" << host_log();
    auto input = viewer->channel("input");
    ASSERT_TRUE(input);
    send_edges(*input, {R"({"t":"kd","code":"KeyW","key":"w"})", R"({"t":"ku","code":"KeyW","key":"w"})"}, 0);
    auto key = recorder->next(XRecordedEvent::Kind::Key);
    ASSERT_TRUE(key) << "no key reached the new server\n" << host_log();
    EXPECT_EQ(key->text, "w");
    EXPECT_TRUE(running(host->pid()));
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
