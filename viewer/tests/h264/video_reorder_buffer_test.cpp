#include "h264/video_reorder_buffer.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::viewer::h264 {
namespace {

using namespace std::chrono_literals;

const Instant kStart = Instant{} + 100s;
constexpr std::uint64_t kBase = std::uint64_t{1} << 32;

SharedBytes shared(Bytes b) { return SharedBytes::whole(std::make_shared<const Bytes>(std::move(b))); }
SharedBytes key_unit(std::uint8_t tag = 0) { return shared({0x65, tag}); }
SharedBytes delta_unit(std::uint8_t tag = 0) { return shared({0x41, tag}); }

struct Push {
    std::uint16_t seq;
    std::uint32_t ts;
    bool marker;
    bool key = true;
    std::chrono::milliseconds at = 0ms;
};

// Pushes the packets and returns the tags (second payload byte of the first unit) of what was released.
std::vector<int> run(VideoReorderBuffer& buffer, const std::vector<Push>& pushes) {
    std::vector<int> released;
    for (const Push& p : pushes) {
        const std::uint8_t tag = static_cast<std::uint8_t>(p.seq);
        for (const auto& unit : buffer.push(p.seq, p.ts, p.marker, p.key ? key_unit(tag) : delta_unit(tag), false, kStart + p.at)) {
            released.push_back(unit.nal_units.front().bytes()[1]);
        }
    }
    return released;
}

TEST(VideoReorderBuffer, ExtendedNumbersWrapForward) {
    VideoReorderBuffer b;
    EXPECT_EQ(run(b, {{65535, 1, true}, {0, 2, true}}), (std::vector<int>{255, 0}));
    EXPECT_EQ(b.next_seq, kBase + 65537);
    EXPECT_EQ(b.highest_seq, kBase + 65536);
}

struct AdmissionCase {
    const char* name;
    std::vector<Push> pushes;
    std::vector<int> released;
    std::uint64_t frames_dropped, losses, completed;
    friend void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name; }
};

class AdmissionTable : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTable, ReleasesAndCounts) {
    const auto& c = GetParam();
    VideoReorderBuffer b;
    EXPECT_EQ(run(b, c.pushes), c.released);
    EXPECT_EQ(b.frames_dropped, c.frames_dropped);
    EXPECT_EQ(b.losses, c.losses);
    EXPECT_EQ(b.completed, c.completed);
    EXPECT_EQ(b.received, c.pushes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionTable,
    ::testing::Values(
        AdmissionCase{"one_packet_picture", {{10, 1, true}}, {10}, 0, 0, 1},
        AdmissionCase{"reordered_picture", {{10, 1, false}, {12, 1, true}, {11, 1, false}}, {10}, 0, 0, 1},
        // 100 -> 32868 is exactly half way: the smaller candidate is far behind and dropped.
        AdmissionCase{"half_way_is_behind", {{100, 1, true}, {32868, 2, true}}, {100}, 0, 0, 1},
        AdmissionCase{"4097_behind_dropped", {{4097, 1, false}, {0, 2, true}}, {}, 0, 0, 0},
        // 4096 behind is admitted (it is not behind next_seq: the first packet started a picture there).
        AdmissionCase{"duplicate_keeps_first", {{5, 1, false}, {5, 9, true}, {6, 1, true}}, {5}, 0, 0, 1},
        AdmissionCase{"behind_next_seq_dropped", {{5, 1, true}, {4, 0, true}}, {5}, 0, 0, 1},
        AdmissionCase{"4097_ahead_resets",
                      {{10, 1, false}, {4108, 2, true, false}, {4109, 3, true, false}, {4110, 4, true, true}},
                      {14}, 3, 1, 1},
        AdmissionCase{"keyframe_needed_first", {{1, 1, true, false}, {2, 2, true, true}, {3, 3, true, false}}, {2, 3}, 1, 0, 2},
        AdmissionCase{"no_marker_behind_gap_waits", {{10, 1, false}, {12, 2, false, true, 500ms}, {13, 2, false, true, 900ms}}, {}, 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(VideoReorderBuffer, PacketExactly4096BehindOrAheadIsAdmitted) {
    VideoReorderBuffer b;
    run(b, {{0, 1, false}, {4096, 2, false}});
    EXPECT_EQ(b.highest_seq, kBase + 4096);
    EXPECT_EQ(b.losses, 0u);
    run(b, {{4097, 3, false}, {1, 1, false}});
    EXPECT_EQ(b.buffered(), 4u);
}

TEST(VideoReorderBuffer, GapIsGivenUpAfterMaxWaitSinceTheLaterPictureWasSeen) {
    VideoReorderBuffer b;
    EXPECT_TRUE(run(b, {{10, 1, false}, {12, 1, true, true, 5ms}}).empty());
    EXPECT_FALSE(b.gap_since);  // 12 ends the picture of 10: nothing later is held back yet
    EXPECT_TRUE(run(b, {{13, 2, true, true, 10ms}}).empty());
    EXPECT_EQ(b.gap_since, kStart + 10ms);
    EXPECT_TRUE(b.depacketize_access_unit(kStart + 49ms).empty());
    const auto released = b.depacketize_access_unit(kStart + 50ms);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].rtp_timestamp, 2u);
    EXPECT_EQ(released[0].completed_at, kStart + 50ms);
    EXPECT_EQ(b.frames_dropped, 1u);
    EXPECT_EQ(b.losses, 1u);
    EXPECT_EQ(b.next_seq, kBase + 14);
    EXPECT_EQ(b.buffered(), 0u);
    EXPECT_DOUBLE_EQ(b.wait_ms_sum, 40.0);
}

TEST(VideoReorderBuffer, GivenUpGapDiscardsDeltaPicturesUntilAKeyFrame) {
    VideoReorderBuffer b;
    run(b, {{1, 0, true}, {2, 1, false}, {4, 1, true}, {5, 2, true, false}});
    EXPECT_TRUE(b.depacketize_access_unit(kStart + 40ms).empty());
    EXPECT_EQ(b.frames_dropped, 2u);  // the gap and the delta picture of 5
    EXPECT_TRUE(b.need_keyframe);
    EXPECT_EQ(run(b, {{6, 3, true, true}}), (std::vector<int>{6}));
    EXPECT_FALSE(b.need_keyframe);
}

TEST(VideoReorderBuffer, AStartAfterAKeyGapNeedsANalStart) {
    VideoReorderBuffer b;
    // 10 ... 13 (FU middle fragment, no start), 14 (marker): nothing starts a picture, nothing is released.
    b.push(10, 1, false, key_unit(), false, kStart);
    b.push(13, 2, false, shared({0x7C, 0x05, 1}), false, kStart);
    b.push(14, 2, true, shared({0x7C, 0x45, 2}), false, kStart);
    EXPECT_TRUE(b.depacketize_access_unit(kStart + 40ms).empty());
    EXPECT_EQ(b.losses, 1u);
    EXPECT_EQ(b.next_seq, kBase + 10);
    EXPECT_TRUE(b.depacketize_access_unit(kStart + 80ms).empty());  // the wait starts anew
    EXPECT_EQ(b.losses, 1u);
    EXPECT_TRUE(b.depacketize_access_unit(kStart + 120ms).empty());
    EXPECT_EQ(b.losses, 2u);  // each give-up without a start counts again
}

TEST(VideoReorderBuffer, PictureOfUnsupportedPayloadsProducesNothing) {
    VideoReorderBuffer b;
    EXPECT_TRUE(b.push(1, 1, true, shared({0x19, 1}), false, kStart).empty());
    EXPECT_EQ(b.completed, 0u);
    EXPECT_EQ(b.frames_dropped, 0u);
    EXPECT_EQ(b.next_seq, kBase + 2);
}

TEST(VideoReorderBuffer, BufferIsCappedBehindAGapThatNoMarkerEnds) {
    VideoReorderBuffer b;
    b.push(0, 0, false, key_unit(), false, kStart);
    // A hostile stream: packets without markers, each picture its own timestamp, creeping ahead of the gap at 1.
    std::uint16_t seq = 2;
    for (int i = 0; i < 4096 + 200; ++i, ++seq) {
        b.push(seq, 100 + static_cast<std::uint32_t>(i), false, shared({0x7C, 0x05, 1}), false, kStart);
        ASSERT_LE(b.buffered(), kMaxBufferedPackets);
    }
    EXPECT_GE(b.losses, 100u);
    EXPECT_TRUE(b.need_keyframe);
}

}  // namespace
}  // namespace quillmarsh::viewer::h264
