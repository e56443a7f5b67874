#include "session/stream_statistics.hpp"

#include <gtest/gtest.h>

#include "support/recorded_log.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;

const runtime::Instant kStart = runtime::Instant{} + 10h;

EncodedFrame frame_at(runtime::Instant captured, bool keyframe = false) {
    return EncodedFrame{.captured_at = captured, .encode_started = captured + 2ms, .handed_over = captured + 5ms,
                        .encoder = "OpenH264 (software)", .keyframe = keyframe};
}

TEST(StreamStatisticsTest, Percentiles) {
    struct Case {
        std::vector<double> values;
        double q, value;
    };
    const std::vector<Case> cases = {
        {{}, 0.5, 0},
        {{7}, 0.95, 7},
        {{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 0.5, 6},
        {{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 0.95, 11},
        {{1, 2}, 0.5, 2},  // round(0.5) goes away from zero
        {{1, 2, 3, 4}, 0.95, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(percentile(c.values, c.q), c.value);
}

// Gaps count above two frame intervals; the worst distance is kept either way.
TEST(StreamStatisticsTest, GapsAndTheMinuteLine) {
    struct Case {
        std::uint32_t fps;
        std::vector<std::chrono::milliseconds> captures;
        std::string gaps;
    };
    const std::vector<Case> cases = {
        {60, {0ms, 40ms}, "1 gaps over two frames (worst 40 ms)"},
        {30, {0ms, 40ms}, "0 gaps over two frames (worst 40 ms)"},
        {0, {0ms, 1500ms, 3600ms}, "1 gaps over two frames (worst 2100 ms)"},
        {60, {0ms, 10ms, 5ms}, "0 gaps over two frames (worst 10 ms)"},  // backwards counts as 0
    };
    for (const Case& c : cases) {
        testing::RecordedLog log;
        StreamStatistics stats(kStart);
        const StreamShape shape{.width = 1920, .height = 1080, .fps_limit = c.fps};
        for (auto at : c.captures) stats.record(frame_at(kStart + at), 1000, kStart + at + 10ms, shape);
        const auto text = stats.minute_text(kStart + 60s + 10ms, shape);
        EXPECT_NE(text.find(c.gaps), std::string::npos) << text;
        EXPECT_TRUE(log.messages(log::Level::Info).empty());
    }
}

TEST(StreamStatisticsTest, LogsTheMinuteAndTenSecondSummaries) {
    testing::RecordedLog log;
    StreamStatistics stats(kStart);
    const StreamShape shape{.width = 1280, .height = 720, .fps_limit = 30};
    // 1801 frames over a minute at 30 a second, 12500 bytes each, a keyframe every 10 s.
    for (int i = 0; i <= 1800; ++i) {
        const runtime::Instant at = kStart + i * 100ms / 3;
        stats.record(frame_at(at, i % 300 == 0), 12'500, at + 20ms, shape);
    }
    const auto info = log.messages(log::Level::Info);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0],
              "video, last minute: 30.0 fps at 1280x720 (target 30), 0 gaps over two frames (worst 34 ms), frame age "
              "p50 20 p95 20 max 20 ms, encode p95 3.0 ms, 3002 kbit/s, 7 keyframes");
    const auto debug = log.messages(log::Level::Debug);
    ASSERT_EQ(debug.size(), 6u);
    EXPECT_EQ(debug[0], "sent 301 frames in the last 10 s");
}

TEST(StreamStatisticsTest, HostVideoMembersFollowTheTransport) {
    const EncodedFrame frame = frame_at(kStart);
    const runtime::Instant now = kStart + 8ms;
    struct Case {
        TransportFigures transport;
        std::string name;
        std::optional<std::uint8_t> fec;
        std::optional<std::uint32_t> kbps;
        std::optional<double> backlog;
    };
    const std::vector<Case> cases = {
        {{.flexfec_share = 10, .path_rate_cap_kbps = 4000}, "rtp", 10, 4400, std::nullopt},
        {{}, "rtp", std::nullopt, std::nullopt, std::nullopt},
        {{.flexfec_share = 50, .path_rate_cap_kbps = 0xFFFFFFF0u}, "rtp", 50, 0xFFFFFFFFu, std::nullopt},
        {{.datachannel = true, .flexfec_share = 10, .parity_percent = 24, .channel_rate_kbps = 9000, .buffered_bytes = 3072},
         "datachannel", 24, 9000, 3.0},
    };
    for (const Case& c : cases) {
        const auto report = host_video_report(frame, now, c.transport);
        EXPECT_DOUBLE_EQ(report.frame_age_ms, 8.0);
        EXPECT_DOUBLE_EQ(*report.capture_queue_ms, 2.0);
        EXPECT_DOUBLE_EQ(*report.encode_ms, 3.0);
        EXPECT_DOUBLE_EQ(*report.send_queue_ms, 3.0);
        EXPECT_EQ(report.encoder, "OpenH264 (software)");
        EXPECT_EQ(report.transport, c.name);
        EXPECT_EQ(report.fec_percent, c.fec);
        EXPECT_EQ(report.transport_kbps, c.kbps);
        EXPECT_EQ(report.send_backlog_kb, c.backlog);
    }
}

}  // namespace
}  // namespace quillmarsh::host::session
