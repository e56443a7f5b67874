#include "shell_fakes.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

StatsInput sample(std::string decoder = "software") {
    StatsInput in;
    in.stats.fps = 60;
    in.stats.kbps = 8000;
    in.stats.rtt_ms = 20;
    in.stats.loss = 0.0123;
    in.video_width = 1280;
    in.video_height = 720;
    in.presented = 60;
    in.decoder_label = std::move(decoder);
    return in;
}

TEST(ShellStats, InputTimesShowForUnderThreeSeconds) {
    ShellFixture f;
    f.ready();
    records::control::StreamConfig config;
    config.input_telemetry = true;
    f.shell->show_host_notice(config);
    f.shell->on_connection_event(ports::event::InputTiming{ports::event::InputTiming::Times{12.4, 1.6, 0.4}});
    f.clock.advance(2900ms);
    f.shell->publish_stats(sample());
    f.deliver();
    const std::string shown = f.last_posted("stats");
    EXPECT_NE(shown.find(R"("inputRttMs":12.0,"inputQueueMs":2.0,"inputInjectMs":0.0)"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("packetLossPct":1.2)"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("unmeasured":["processingMs","audioConcealmentMs","audioPacketsLost"])"), std::string::npos) << shown;
    f.clock.advance(100ms);
    f.shell->publish_stats(sample("Display layer"));
    f.deliver();
    const std::string later = f.last_posted("stats");
    EXPECT_NE(later.find(R"("inputRttMs":null)"), std::string::npos) << later;
    EXPECT_NE(later.find(R"("unmeasured":["processingMs","audioConcealmentMs","audioPacketsLost","decodeMs"])"), std::string::npos);
}

TEST(ShellStats, ReportGoesOutAtTheFirstCallSixtySecondsOn) {
    ShellFixture f;
    f.shell->publish_stats(sample());
    f.clock.advance(59s);
    f.shell->publish_stats(sample());
    EXPECT_EQ(f.calls.count("send_viewer_stats"), 0u);
    f.clock.advance(11s);
    f.shell->publish_stats(sample());
    EXPECT_EQ(f.calls.count("send_viewer_stats"), 1u);
}

TEST(ShellStats, GamepadCountIsPostedWhenItChanges) {
    ShellFixture f;
    f.ready();
    f.shell->publish_stats(sample());
    f.deliver();
    EXPECT_EQ(f.posted("gamepads"), 0u);
    EXPECT_EQ(f.posted("stats"), 1u);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
