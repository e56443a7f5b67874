#include <gtest/gtest.h>

#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace pc = rtc::peer_connection;

rtc::rtp::RtpPacket packet(std::uint32_t ssrc, std::uint8_t pt, std::uint16_t seq, std::uint32_t ts, std::vector<std::uint8_t> payload) {
    rtc::rtp::RtpPacket p;
    p.header.marker = true;
    p.header.payload_type = pt;
    p.header.sequence_number = seq;
    p.header.timestamp = ts;
    p.header.ssrc = ssrc;
    p.payload = std::move(payload);
    return p;
}

std::vector<std::uint32_t> pli_ssrcs;

void collect_plis(std::vector<rtc::rtp::Message> sent) {
    for (auto& m : sent) {
        if (m.is_rtp()) continue;
        for (const auto& p : m.rtcp()) {
            if (const auto* pli = std::get_if<rtc::rtp::PictureLossIndication>(&p)) pli_ssrcs.push_back(pli->media_ssrc);
        }
    }
}

runtime::awaitable<void> streaming(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.answer(true);
    co_await runtime::sleep(10ms);
    env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await runtime::sleep(10ms);
    // A picture that needs the key frame before it, then a key frame (IDR) each 100 ms; sound with one packet missing.
    for (std::uint16_t i = 0; i < 15; ++i) {
        const std::uint8_t nal_type = i == 0 ? 0x41 : 0x65;
        EXPECT_TRUE(env.pc->deliver_rtp(packet(kVideoSsrc, 102, i, 3000u * i, {nal_type, 0x88, std::uint8_t(i)})));
        co_await runtime::sleep(100ms);
        env.pc->run_timers();
        collect_plis(env.pc->take_sent());
    }
    EXPECT_TRUE(env.pc->deliver_rtp(packet(kAudioSsrc, 111, 7, 0, {1})));
    EXPECT_TRUE(env.pc->deliver_rtp(packet(kAudioSsrc, 111, 9, 960, {2})));
    co_await runtime::sleep(50ms);
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
}

TEST(VideoTrack, PicturesKeyFramesAndStatistics) {
    SessionEnv env;
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(streaming(env));
    EXPECT_EQ(pli_ssrcs, std::vector<std::uint32_t>{kVideoSsrc});  // at the first packet; the key frame ends the need
    ASSERT_EQ(env.sink->units.size(), 14u);
    EXPECT_TRUE(env.sink->units[0].keyframe);
    EXPECT_EQ(env.sink->units[2].nal_units, (std::vector<std::vector<std::uint8_t>>{{0x65, 0x88, 3}}));
    // Each picture keeps its RTP time and codec: the window paces by the one and picks its decoder by the other.
    EXPECT_EQ(env.sink->units[2].rtp_timestamp, 9000u);
    EXPECT_EQ(env.sink->units[2].codec, 0u);
    EXPECT_EQ(env.sink->audio_lost, (std::vector<std::uint16_t>{0, 1}));
    std::vector<ports::VideoStats> stats;
    for (const auto& e : env.sink->story()) {
        if (const auto* s = std::get_if<ports::event::Stats>(&e)) stats.push_back(s->stats);
    }
    ASSERT_FALSE(stats.empty());
    EXPECT_GE(stats[0].fps, 9u);
    EXPECT_EQ(stats[0].codec, "H264");
    EXPECT_EQ(stats[0].target_kbps, 13333u);
    EXPECT_FALSE(stats[0].rtt_ms);
    EXPECT_FALSE(stats[0].host_frame_age_ms);
}

}  // namespace
}  // namespace quillmarsh::viewer::session
