#include "session/stream_pacing.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::session {
namespace {

using std::chrono::milliseconds;
using path_feedback::kNoRateLimit;

struct Controls {
    std::shared_ptr<LossProtectionCells> cells = path_feedback::make_loss_protection_cells();
    std::atomic<std::uint32_t> viewer{5000}, adaptive{kNoRateLimit}, frame_rate{60};
    StreamRateCells limits{viewer, adaptive, frame_rate};
    runtime::VirtualClock clock;
};

std::vector<double> waits_ms(RtpPacing& pacing, std::size_t packets, runtime::Instant start) {
    std::vector<double> out;
    for (std::size_t c = 0; c < packets; ++c) {
        if (auto at = pacing.wait_before(c)) out.push_back(std::round(std::chrono::duration<double, std::micro>(*at - start).count()) / 1000);
    }
    return out;
}

TEST(RtpPacing, BurstsOf16SpreadOverTheFrame) {
    struct Case {
        const char* name;
        std::uint32_t viewer;
        std::uint8_t share;
        std::uint32_t cap, factor;
        std::size_t packets, bytes;
        std::uint32_t send_rate;
        std::vector<double> waits;
    };
    const Case cases[] = {
        {"40 packets of 50 kB at 5000 kbit/s", 5000, 0, kNoRateLimit, 1000, 40, 50000, 5000, {4.167, 8.333}},
        {"the same send rate with a 25 % share", 5000, 25, kNoRateLimit, 1000, 40, 50000, 5000, {4.167, 8.333}},
        {"16 packets leave at once", 5000, 0, kNoRateLimit, 1000, 16, 20000, 5000, {}},
        {"below 100 kbit/s everything leaves at once", 90, 0, kNoRateLimit, 1000, 40, 50000, 90, {}},
        {"twice the send rate when that is quicker", 100000, 0, kNoRateLimit, 1000, 33, 40000, 100000, {0.533, 1.067}},
        {"the path rate with its factor", 100000, 0, 20000, 950, 40, 50000, 19000, {3.509, 7.018}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Controls k;
        k.viewer = c.viewer;
        k.cells->flexfec_share = c.share;
        k.cells->path_rate_cap = c.cap;
        k.cells->path_rate_factor = c.factor;
        RtpPacing pacing(*k.cells, k.limits, k.clock);
        const auto start = k.clock.now();
        pacing.start_frame(c.packets, c.bytes);
        EXPECT_EQ(pacing.send_rate(), c.send_rate);
        EXPECT_EQ(waits_ms(pacing, c.packets, start), c.waits);
    }
}

struct Frame {
    const char* step;
    milliseconds after;  // since the previous frame
    bool keyframe;
    std::uint64_t buffered;
    bool sent;
    std::uint32_t rate;
    bool keyframe_requested;  // raised by this frame
};

void run_frames(Controls& k, VideoV1SendRate& controller, const std::vector<Frame>& frames) {
    for (const auto& f : frames) {
        SCOPED_TRACE(f.step);
        k.clock.advance(f.after);
        k.cells->keyframe_request = false;
        EXPECT_EQ(controller.admit(f.keyframe, f.buffered), f.sent);
        EXPECT_EQ(controller.rate(), f.rate);
        EXPECT_EQ(k.adaptive.load(), f.rate);
        EXPECT_EQ(k.cells->keyframe_request.load(), f.keyframe_requested);
    }
}

TEST(VideoV1SendRate, MarksAndKeyframeOnlyRecovery) {
    Controls k;
    k.viewer = 8000;
    VideoV1SendRate controller(*k.cells, k.limits, k.clock);
    run_frames(k, controller, {
        {"first frame takes the viewer's limit", milliseconds(0), true, 0, true, 8000, false},
        {"over 262,144 bytes: congested, 70 %", milliseconds(16), false, 300000, false, 5600, false},
        {"still over the low mark", milliseconds(16), true, 50000, false, 5600, false},
        {"at the low mark, no keyframe: one request", milliseconds(16), false, 49152, false, 5600, true},
        {"no second request in the spell", milliseconds(16), false, 0, false, 5600, false},
        {"the keyframe ends the spell", milliseconds(16), true, 0, true, 5600, false},
        {"between the marks, 200 ms on: 85 %", milliseconds(200), false, 100000, true, 4760, false},
        {"between the marks again too soon", milliseconds(100), false, 100000, true, 4760, false},
        {"clear for a second: 108 % + 250", milliseconds(1000), false, 0, true, 5390, false},
        {"clear, not a second yet", milliseconds(500), false, 0, true, 5390, false},
    });
    k.viewer = 3000;
    run_frames(k, controller, {{"a lower viewer limit applies at once", milliseconds(16), false, 0, true, 3000, false}});
    controller.frame_goes_to_rtp();
    EXPECT_FALSE(controller.in_use());
    EXPECT_EQ(k.adaptive.load(), kNoRateLimit);
    EXPECT_TRUE(k.cells->keyframe_request.load());
}

TEST(VideoV1SendRate, RateNeverBelow1000) {
    Controls k;
    k.viewer = 1200;
    VideoV1SendRate controller(*k.cells, k.limits, k.clock);
    EXPECT_FALSE(controller.admit(true, 1'000'000));
    EXPECT_EQ(controller.rate(), 1000u);
}

TEST(FlexFecEvaluation, ShareFromLossReadings) {
    struct Case {
        std::uint32_t lost, media;
        std::uint8_t share;
    };
    const Case cases[] = {{0, 1000, 10}, {10, 1000, 10}, {13, 1000, 20}, {50, 1000, 30}, {100, 1000, 50}, {5000, 1000, 50}, {1, 0, 10}};
    for (const auto& c : cases) EXPECT_EQ(flexfec_share_for(c.lost, c.media), c.share) << c.lost << "/" << c.media;
}

TEST(FlexFecEvaluation, RisesAtOnceAndDecaysByTenAfterTenLowerReadings) {
    ::quillmarsh::log::Capture logs;
    Controls k;
    FlexFecEvaluation evaluation(*k.cells, k.clock);
    auto second = [&](std::uint32_t lost) {
        k.clock.advance(std::chrono::seconds(1));
        evaluation.count_media_packets(1000);
        k.cells->lost_packets = lost;
        evaluation.after_rtp_frame();
        return k.cells->flexfec_share.load();
    };
    EXPECT_EQ(second(100), 50);
    EXPECT_TRUE(logs.contains("FlexFEC share percent=50 lost=100 media_sent=1000"));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(second(0), 50) << i;
    EXPECT_EQ(second(0), 40);
    EXPECT_EQ(second(0), 40);
    EXPECT_EQ(second(70), 40);  // an equal reading starts the count again
    for (int i = 0; i < 9; ++i) EXPECT_EQ(second(0), 40) << i;
    EXPECT_EQ(second(0), 30);
    EXPECT_EQ(logs.count("FlexFEC share"), 3u);

    // Within a second nothing is taken.
    k.cells->lost_packets = 7;
    evaluation.after_rtp_frame();
    EXPECT_EQ(k.cells->lost_packets.load(), 7u);
}

TEST(FlexFecEvaluation, CongestionKeepsTheShareButTakesTheCount) {
    Controls k;
    FlexFecEvaluation evaluation(*k.cells, k.clock);
    {
        std::lock_guard lock(k.cells->path_mutex);
        k.cells->path.start(k.clock.now(), 10000);
        k.cells->path.last_congested = k.clock.now();
    }
    k.clock.advance(std::chrono::seconds(2));
    evaluation.count_media_packets(1000);
    k.cells->lost_packets = 100;
    evaluation.after_rtp_frame();
    EXPECT_EQ(k.cells->lost_packets.load(), 0u);
    EXPECT_EQ(evaluation.share_in_force(), 10);
    k.clock.advance(std::chrono::seconds(1));  // 3 s after the congestion, with nothing counted since
    k.cells->lost_packets = 100;
    evaluation.after_rtp_frame();
    EXPECT_EQ(evaluation.share_in_force(), 10);  // no media sent: skipped
    k.clock.advance(std::chrono::seconds(1));
    evaluation.count_media_packets(1000);
    k.cells->lost_packets = 100;
    evaluation.after_rtp_frame();
    EXPECT_EQ(evaluation.share_in_force(), 50);
}

}  // namespace
}  // namespace quillmarsh::host::session
