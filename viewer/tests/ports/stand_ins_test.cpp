#include "ports/services.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::viewer::ports {
namespace {

TEST(StandIns, TheWindowRunsAGrantsSession) {
    const StartServices services = stand_in_services();
    log::Capture capture;
    auto with_grant = services.run_viewer_window(std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{.worker_threads = 1}),
                                                 SessionGrant{.device_id = "d", .name = "Den", .session_id = "s", .realtime_url = "wss://r"}, ConnectOptions{});
    // A grant without a session key ends before any connection.
    ASSERT_FALSE(with_grant);
    EXPECT_EQ(with_grant.error().chain_text(), "invalid session key");
    EXPECT_EQ(services.parse_connect_link("quillmarsh://connect?x=1").error().chain_text(),
              "link is missing `device`");
}

TEST(SessionEvent, DebugTexts) {
    EXPECT_EQ(debug_text(event::Connected{}), "Connected");
    EXPECT_EQ(debug_text(event::InputTiming{}), "InputTiming(None)");
    EXPECT_EQ(debug_text(event::InputTiming{event::InputTiming::Times{12.5, 1, 2}}), "InputTiming(Some((12.5, 1, 2)))");
    EXPECT_EQ(debug_text(event::Stats{{.fps = 1, .rtt_ms = 2.5, .codec = "h264"}}),
              "Stats(VideoStats { fps: 1, kbps: 0, losses: 0, frames_dropped: 0, rtt_ms: Some(2.5), jitter_ms: None, "
              "buffer_ms: None, host_frame_age_ms: None, fec_recovered: 0, loss: None, target_kbps: 0, codec: \"h264\" })");
}

}  // namespace
}  // namespace quillmarsh::viewer::ports
