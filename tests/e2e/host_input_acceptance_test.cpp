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
    start_host(QUILLMARSH_HOST_PROGRAM);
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

// Text keys (a character and no position) typed one at a time and pasted in one burst: characters
// the host's layout lacks arrive like the rest.
TEST_F(HostInputAcceptance, EveryCharacterOfTextTypedOrPastedReachesTheDisplay) {
    auto recorder = test_support::XInputRecorder::open(xvfb->display());
    ASSERT_TRUE(recorder);
    start_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    connect_viewer("text-session");
    if (HasFatalFailure()) return;
    auto input = viewer->channel("input");
    ASSERT_TRUE(input);
    const std::vector<std::string> phrase{"c", "a", "f", "\u00E9", " ", "\u00FC", "b", "e", "r", " ", "5", "\u20AC"};
    std::size_t epoch = 0;
    for (const bool pasted : {false, true}) {
        std::string sent, arrived;
        for (const auto& character : phrase) {
            send_edges(*input,
                       {fmt::format(R"({{"t":"kd","code":"","key":"{}"}})", character),
                        fmt::format(R"({{"t":"ku","code":"","key":"{}"}})", character)},
                       epoch);
            epoch += 2;
            sent += character;
            if (pasted) continue;
            if (auto key = recorder->next(XRecordedEvent::Kind::Key)) arrived += key->text;
        }
        while (pasted && arrived.size() < sent.size()) {
            auto key = recorder->next(XRecordedEvent::Kind::Key);
            if (!key) break;
            arrived += key->text;
        }
        EXPECT_EQ(arrived, sent) << (pasted ? "pasted" : "typed") << "\n" << host_log();
    }
}

}  // namespace
}  // namespace quillmarsh
