#include "path_feedback/path_feedback.hpp"

#include <gtest/gtest.h>

#include "path_harness.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::path_feedback {
namespace {

using namespace testing;

rtc::rtp::GenericNack nack_of(std::vector<std::uint16_t> lost) {
    return rtc::rtp::GenericNack{1, kVideo, rtc::rtp::GenericNack::pairs_for(lost)};
}

TEST(PathFeedback, NumbersPacketsFromZeroAndRecordsThem) {
    PathHarness h(10000);
    for (int i = 0; i < 3; ++i) h.send(kStart + milliseconds(i));
    std::lock_guard lock(h.cells->path_mutex);
    ASSERT_TRUE(h.cells->path.started);
    EXPECT_EQ(h.cells->path.origin, kStart);
    ASSERT_EQ(h.cells->path.records.size(), 3u);
    EXPECT_EQ(h.cells->path.records[0].number, 65536);
    EXPECT_EQ(h.cells->path.records[2].number, 65538);
    EXPECT_EQ(h.cells->path.records[2].size, 1000u);
    EXPECT_EQ(h.cells->path.sent_rate(kStart + milliseconds(1001)).bytes, 2000u);  // 1 s old still counts
}

TEST(PathFeedback, ResendBudget) {
    struct Case {
        const char* name;
        std::uint32_t cap;
        std::size_t rtp_size;
        std::size_t nacked;
        std::size_t resent;
    };
    const Case cases[] = {
        {"18,750 bytes at 10,000 kbit/s, cap unset", kNoRateLimit, 1210, 20, 15},
        {"the cap at 5000 halves it", 5000, 1210, 20, 7},
        {"everything fits", kNoRateLimit, 1210, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::quillmarsh::log::Capture logs;
        PathHarness h(10000);
        h.cells->path_rate_cap = c.cap;
        std::vector<std::uint16_t> lost;
        for (std::size_t i = 0; i < c.nacked; ++i) {
            lost.push_back(h.next_sequence());
            h.send(kStart, c.rtp_size);
        }
        h.read(rtc::rtp::RtcpCompound{nack_of(lost)}, kStart + milliseconds(10));
        EXPECT_EQ(h.drain(), c.resent);
        const auto skipped = c.nacked - c.resent;
        EXPECT_EQ(logs.count("the path is full"), skipped ? 1u : 0u);
        if (skipped) {
            EXPECT_TRUE(logs.contains(fmt::format("the path is full: resent {} lost packets, skipped 1 (the viewer asks for a keyframe instead)", c.resent)));
        }
    }
}

TEST(PathFeedback, PathIsFullAtMostEveryFiveSeconds) {
    ::quillmarsh::log::Capture logs;
    PathHarness h(1000);  // 1875 bytes a second for resends, at most 1875 saved up
    std::vector<std::uint16_t> lost;
    for (int i = 0; i < 4; ++i) {
        lost.push_back(h.next_sequence());
        h.send(kStart, 1210);
    }
    auto nack_all = [&](milliseconds at) {
        h.read(rtc::rtp::RtcpCompound{nack_of(lost)}, kStart + at);
        return h.drain();
    };
    EXPECT_EQ(nack_all(milliseconds(0)), 1u);  // one fits; the first skip is reported at once
    EXPECT_TRUE(logs.contains("the path is full: resent 1 lost packets, skipped 1 (the viewer asks for a keyframe instead)"));
    EXPECT_EQ(nack_all(milliseconds(4000)), 1u);
    EXPECT_EQ(logs.count("the path is full"), 1u);
    EXPECT_EQ(nack_all(milliseconds(5000)), 1u);
    ASSERT_EQ(logs.count("the path is full"), 2u);
    EXPECT_TRUE(logs.contains("resent 2 lost packets, skipped 5"));  // due at the first resend 5 s on
    for (const auto& r : logs.records()) {
        if (r.message.starts_with("the path is full")) {
            EXPECT_EQ(r.target, "quillmarsh_host::path_feedback") << r.message;
        }
    }
}

TEST(PathFeedback, NackedNumbersCountOnce) {
    PathHarness h(10000);
    auto nack = [&](rtc::rtp::GenericNack n) {
        h.read(rtc::rtp::RtcpCompound{n}, kStart);
        return h.cells->lost_packets.exchange(0);
    };
    EXPECT_EQ(nack(rtc::rtp::GenericNack{1, kVideo, {{100, 0b101}}}), 3u);  // 100, 101, 103
    EXPECT_EQ(nack(rtc::rtp::GenericNack{1, kVideo, {{101, 0b1}}}), 1u);   // 102 only
    EXPECT_EQ(nack(rtc::rtp::GenericNack{1, kVideo + 1, {{200, 0}}}), 0u);  // another stream
    for (std::uint16_t s = 1000; s < 1000 + 4096; s += 17) {
        std::vector<std::uint16_t> lost;
        for (std::uint16_t k = 0; k < 17; ++k) lost.push_back(static_cast<std::uint16_t>(s + k));
        nack(nack_of(lost));
    }
    EXPECT_EQ(nack(rtc::rtp::GenericNack{1, kVideo, {{100, 0}}}), 1u);  // forgotten after 4096 newer
}

TEST(PathFeedback, PictureLossRaisesOneKeyframeRequestPer200Ms) {
    struct Case {
        const char* name;
        bool cleared_between;
        std::optional<Instant> deadline;
        bool raised_after;
    };
    const Case cases[] = {
        {"cleared in between: deferred to 200 ms after the first", true, kStart + milliseconds(200), true},
        {"still raised: the second does nothing", false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathHarness h(10000);
        h.read(rtc::rtp::RtcpCompound{rtc::rtp::PictureLossIndication{1, kVideo}}, kStart);
        EXPECT_TRUE(h.cells->keyframe_request.load());
        if (c.cleared_between) h.cells->keyframe_request = false;
        h.read(rtc::rtp::RtcpCompound{rtc::rtp::PictureLossIndication{1, kVideo}}, kStart + milliseconds(50));
        EXPECT_EQ(h.chain.poll_timeout(), c.deadline);
        if (c.deadline) {
            h.chain.handle_timeout(*c.deadline - milliseconds(1));
            EXPECT_FALSE(h.cells->keyframe_request.load());
            h.chain.handle_timeout(*c.deadline);
            EXPECT_EQ(h.chain.poll_timeout(), std::nullopt);
        }
        EXPECT_EQ(h.cells->keyframe_request.load(), c.raised_after);
    }
}

TEST(PathFeedback, FullIntraRequestsCountOncePerSequenceNumber) {
    PathHarness h(10000);
    auto fir = [&](std::uint8_t seq, milliseconds at) {
        h.cells->keyframe_request = false;
        h.read(rtc::rtp::RtcpCompound{rtc::rtp::FullIntraRequest{9, 0, {{kVideo, seq}}}}, kStart + at);
        return h.cells->keyframe_request.load();
    };
    EXPECT_TRUE(fir(1, milliseconds(0)));
    EXPECT_FALSE(fir(1, milliseconds(500)));
    EXPECT_TRUE(fir(2, milliseconds(1000)));
}

TEST(PathFeedback, RateFactorFollowsWhatLeaves) {
    PathHarness h(20000);
    h.cells->video_bitrate = 10000;
    for (int i = 0; i < 1499; ++i) h.send(kStart);  // 1000 bytes each on the wire
    EXPECT_EQ(h.cells->path_rate_factor.load(), 1000u);
    h.send(kStart + milliseconds(100));  // 12,000 kbit/s over the last second
    EXPECT_EQ(h.cells->path_rate_factor.load(), 950u);
}

TEST(PathFeedback, LateOrResentPacketsGiveNoDelaySample) {
    PathHarness h(10000);
    for (int i = 0; i < 4; ++i) h.send(kStart + milliseconds(i));
    const auto delay = milliseconds(20);
    // 1 is reported lost, then arrives 400 ms late; 2 is resent and its copy arrives late too.
    h.feedback(kStart + milliseconds(40), 0, {h.sent_at(0) + delay, std::nullopt});
    h.read(rtc::rtp::RtcpCompound{nack_of({static_cast<std::uint16_t>(h.sequence_base() + 2)})}, kStart + milliseconds(41));
    EXPECT_EQ(h.drain(), 1u);
    h.feedback(kStart + milliseconds(500), 1,
               {h.sent_at(1) + milliseconds(400), h.sent_at(2) + milliseconds(450), h.sent_at(3) + delay});
    std::lock_guard lock(h.cells->path_mutex);
    const auto& s = h.cells->path;
    EXPECT_EQ(s.acknowledged, 3u);
    EXPECT_EQ(s.lost, 0u);
    EXPECT_EQ(s.delay_samples.size(), 2u);  // packets 0 and 3 only
    EXPECT_EQ(s.queue, 0);
    EXPECT_EQ(s.receive_window.size(), 4u);
}

}  // namespace
}  // namespace quillmarsh::host::path_feedback
