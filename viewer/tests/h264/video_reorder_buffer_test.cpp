#include "h264/video_reorder_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::viewer::h264 {
namespace {

using namespace std::chrono_literals;

const Instant kStart = Instant{} + 100s;
constexpr std::uint64_t kBase = std::uint64_t{1} << 32;

SharedBytes shared(Bytes b) { return SharedBytes::whole(std::make_shared<const Bytes>(std::move(b))); }
// A slice: its NAL header, first_mb_in_slice as ue(v) ("1" is 0, for the slice that begins the picture; "010" is 1),
// then a tag byte.
SharedBytes slice(bool key, bool first, std::uint8_t tag) {
    return shared({std::uint8_t(key ? 0x65 : 0x41), std::uint8_t(first ? 0x80 : 0x40), tag});
}

struct Push {
    std::uint16_t seq;
    std::uint32_t ts;
    bool marker;
    bool key = true;
    std::chrono::milliseconds at = 0ms;
    bool lost = false;  // sent but never pushed
};

std::vector<int> tags_of(const std::vector<AccessUnit>& units) {
    std::vector<int> tags;
    for (const auto& unit : units) tags.push_back(unit.nal_units.front().bytes()[2]);
    return tags;
}

// Pushes the packets that are not lost and returns the tags of what was released. A packet is its picture's first
// slice when no packet of the list has the same timestamp and a smaller sequence number.
std::vector<int> run(VideoReorderBuffer& buffer, const std::vector<Push>& pushes) {
    std::vector<int> released;
    for (const Push& p : pushes) {
        if (p.lost) continue;
        const bool first = std::none_of(pushes.begin(), pushes.end(), [&](const Push& o) { return o.ts == p.ts && o.seq < p.seq; });
        const auto units = buffer.push(p.seq, p.ts, p.marker, slice(p.key, first, static_cast<std::uint8_t>(p.seq)), false, kStart + p.at);
        for (int tag : tags_of(units)) released.push_back(tag);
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

// A key picture (10), a key picture of three slices (11, 12, 13) with at most one of them lost, and a delta picture
// (14); the release step runs again once a gap has waited its time.
struct SliceLossCase {
    const char* name;
    std::optional<std::uint16_t> lost;
    std::vector<int> released;
    bool keyframe_wanted;
    std::uint64_t frames_dropped, losses;
    friend void PrintTo(const SliceLossCase& c, std::ostream* os) { *os << c.name; }
};

class SliceLossTable : public ::testing::TestWithParam<SliceLossCase> {};

TEST_P(SliceLossTable, OnlyAKeyPictureWithItsFirstSliceIsPassedOn) {
    const auto& c = GetParam();
    std::vector<Push> pushes = {{10, 1, true}, {11, 2, false}, {12, 2, false}, {13, 2, true}, {14, 3, true, false}};
    for (Push& p : pushes) p.lost = p.seq == c.lost;
    VideoReorderBuffer b;
    std::vector<int> released = run(b, pushes);
    for (int tag : tags_of(b.depacketize_access_unit(kStart + b.max_wait))) released.push_back(tag);
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(b.need_keyframe, c.keyframe_wanted);  // while it is set the track sends picture-loss indications
    EXPECT_EQ(b.frames_dropped, c.frames_dropped);
    EXPECT_EQ(b.losses, c.losses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliceLossTable,
    ::testing::Values(
        SliceLossCase{"all_slices", std::nullopt, {10, 11, 14}, false, 0, 0},
        // The gap is given up, 12 starts anew: the picture of 12 and 13 has no top and is dropped, then the delta picture.
        SliceLossCase{"first_slice_lost", 11, {10}, true, 3, 1},
        // 13 is no start (it shares 11's timestamp): 14 is, and it is a delta picture.
        SliceLossCase{"middle_slice_lost", 12, {10}, true, 2, 1},
        SliceLossCase{"last_slice_lost", 13, {10}, true, 2, 1}),
    [](const auto& info) { return info.param.name; });

TEST(VideoReorderBuffer, APictureWithoutItsFirstSliceIsNeverPassedOn) {
    VideoReorderBuffer b;
    // The stream starts behind a key picture's first slice.
    EXPECT_TRUE(run(b, {{.seq = 10, .ts = 1, .marker = false, .lost = true}, {11, 1, false}, {12, 1, true}}).empty());
    EXPECT_TRUE(b.need_keyframe);
    EXPECT_EQ(b.frames_dropped, 1u);
    EXPECT_EQ(run(b, {{13, 2, true}}), (std::vector<int>{13}));
    // Once pictures flow, a complete run of slices none of which begins its picture: dropped, and a key frame is wanted.
    EXPECT_TRUE(b.push(14, 3, false, slice(false, false, 14), false, kStart).empty());
    EXPECT_TRUE(b.push(15, 3, true, slice(false, false, 15), false, kStart).empty());
    EXPECT_TRUE(b.need_keyframe);
    EXPECT_EQ(b.frames_dropped, 2u);
    EXPECT_EQ(b.losses, 0u);
    EXPECT_EQ(b.completed, 1u);
    EXPECT_EQ(b.next_seq, kBase + 16);
}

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
    b.push(10, 1, false, slice(true, true, 0), false, kStart);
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
    b.push(0, 0, false, slice(true, true, 0), false, kStart);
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
