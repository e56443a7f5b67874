// quillmarsh-host run on a private Xvfb: what a viewer sends on its "input" channel reaches the X
// display through the real session, whatever a viewer other than ours puts in between.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quillmarsh/test_support/x_host_session_test.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"

namespace quillmarsh {
namespace {

using test_support::XRecordedEvent;

using HostInputAcceptance = test_support::XHostSessionTest;

// Sends each event in an input edge of its own, epochs counted from `first_epoch`.
void send_edges(rtc::peer_connection::DataChannel& input, const std::vector<std::string>& events, std::size_t first_epoch) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_TRUE(input.send_text(
            fmt::format(R"({{"t":"input-edge","epoch":{},"motion":null,"event":{}}})", first_epoch + i, events[i])));
    }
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

}  // namespace
}  // namespace quillmarsh
