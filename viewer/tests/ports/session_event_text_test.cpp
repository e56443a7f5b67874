#include "ports/session.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::ports {
namespace {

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
