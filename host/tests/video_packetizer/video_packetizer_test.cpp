#include "video_packetizer/video_packetizer.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"
#include "video_packetizer/playout_delay.hpp"

namespace quillmarsh::host::video_packetizer {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kSsrc = 0xCAFEF00D;
const runtime::Instant kStart = runtime::Instant{} + 100s;

PacketizerConfig config(std::optional<std::uint8_t> playout = std::nullopt) {
    return PacketizerConfig{.ssrc = kSsrc, .h264_payload_type = 102, .h265_negotiated = true, .h265_payload_type = 49,
                            .playout_delay_id = playout};
}

// An H.264 access unit: SPS, PPS and an IDR slice of `slice` bytes.
Bytes h264_unit(std::size_t slice) {
    Bytes out{0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 0, 1, 0x68, 4, 5, 0, 0, 0, 1, 0x65};
    for (std::size_t i = 0; i < slice; ++i) out.push_back(static_cast<std::uint8_t>(i % 250 + 1));
    return out;
}

TEST(VideoPacketizerTest, TimestampsFollowCaptureAndNeverGoBack) {
    struct Case {
        std::chrono::nanoseconds at;
        std::uint32_t ticks;
    };
    // 1/90000 s is 11111.1 ns: ticks round down; an earlier capture keeps the previous stamp.
    const std::vector<Case> cases = {{0ns, 0},       {0ns, 0},         {11111ns, 0},     {11112ns, 1},
                                     {16'666'667ns, 1500}, {10ms, 1500}, {1s, 90000},      {-5s, 90000},
                                     {2s + 33ms, 182970}};
    const std::uint32_t offset = 0xFFFFFF00;  // the stamp wraps past 2^32
    VideoPacketizer packetizer(config(), offset, 7);
    const Bytes unit = h264_unit(10);
    for (const Case& c : cases) {
        auto packets = packetizer.packetize({.data = unit, .captured_at = kStart + c.at});
        ASSERT_TRUE(packets) << packets.error().message();
        for (const auto& p : *packets) EXPECT_EQ(p.header.timestamp, offset + c.ticks) << c.at.count();
    }
}

TEST(VideoPacketizerTest, PacketsCarryNumberingMarkerAndLimit) {
    VideoPacketizer packetizer(config(), 1000, 0xFFFE);
    const Bytes unit = h264_unit(5000);
    auto packets = packetizer.packetize({.data = unit, .captured_at = kStart});
    ASSERT_TRUE(packets);
    ASSERT_GT(packets->size(), 4u);
    for (std::size_t i = 0; i < packets->size(); ++i) {
        const auto& p = (*packets)[i];
        EXPECT_EQ(p.header.sequence_number, static_cast<std::uint16_t>(0xFFFE + i));
        EXPECT_EQ(p.header.marker, i + 1 == packets->size());
        EXPECT_EQ(p.header.payload_type, 102);
        EXPECT_EQ(p.header.ssrc, kSsrc);
        EXPECT_EQ(p.header.timestamp, 1000u);
        EXPECT_LE(p.payload.size(), kMaxPayloadSize);
        EXPECT_EQ(p.header.extension_profile, 0);
        EXPECT_TRUE(p.header.extensions.empty());
    }
    // The stack's depacketizer gives the NAL units back.
    rtc::rtp::H264Depacketizer depacketizer;
    Bytes rebuilt;
    for (const auto& p : *packets) {
        auto part = depacketizer.depacketize(p.payload);
        ASSERT_TRUE(part);
        rebuilt.insert(rebuilt.end(), part->begin(), part->end());
    }
    const auto units = rtc::rtp::split_annex_b(rebuilt);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2].size(), 5001u);
}

TEST(VideoPacketizerTest, PlayoutDelayGoesOnEveryPacketWhenNegotiated) {
    VideoPacketizer packetizer(config(9), 0, 0);
    const Bytes unit = h264_unit(3000);
    auto packets = packetizer.packetize({.data = unit, .captured_at = kStart});
    ASSERT_TRUE(packets);
    for (const auto& p : *packets) {
        const auto value = p.extension(9);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(Bytes(value->begin(), value->end()), (Bytes{0, 0, 0}));
    }
}

TEST(VideoPacketizerTest, FindsTheFirstPlayoutDelayExtensionWithAUsableId) {
    using Ext = rtc::peer_connection::HeaderExtensionParameters;
    const std::string uri(rtc::rtp::kPlayoutDelayUri);
    struct Case {
        std::vector<Ext> extensions;
        std::optional<std::uint8_t> id;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"urn:ietf:params:rtp-hdrext:sdes:mid", 1}}, std::nullopt},
        {{{"urn:ietf:params:rtp-hdrext:sdes:mid", 1}, {uri, 6}, {uri, 7}}, 6},
        {{{uri, 0}, {uri, 7}}, std::nullopt},
        {{{uri, 255}}, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(find_playout_delay_extension(c.extensions), c.id);
}

TEST(VideoPacketizerTest, H265AccessUnitsAreRewrittenWithFourByteStartCodes) {
    struct Case {
        Bytes in, out;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1, 0x40, 1, 0xAA, 0, 0, 0, 1, 0x42, 1, 0xBB, 0}, {0, 0, 0, 1, 0x40, 1, 0xAA, 0, 0, 0, 1, 0x42, 1, 0xBB}},
        {{0x26, 1, 0xCC}, {0, 0, 0, 1, 0x26, 1, 0xCC}},  // no start code: one NAL unit
        {{9, 9, 0, 0, 1, 0x26, 1, 0, 0}, {0, 0, 0, 1, 0x26, 1}},  // bytes before the first code are not sent
        {{0, 0, 1, 0, 0, 0, 0, 1, 0x26, 1}, {0, 0, 0, 1, 0x26, 1}},  // an empty unit is skipped
        {{0, 0, 0}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite_h265_access_unit(c.in), c.out);
}

TEST(VideoPacketizerTest, H265FramesUseTheirPayloadTypeOrFailWithoutNegotiation) {
    const Bytes unit{0, 0, 1, 0x26, 1, 0xCC, 0xDD};
    VideoPacketizer packetizer(config(), 0, 50);
    auto packets = packetizer.packetize({.data = unit, .hevc = true, .captured_at = kStart});
    ASSERT_TRUE(packets);
    ASSERT_EQ(packets->size(), 1u);
    EXPECT_EQ(packets->front().header.payload_type, 49);
    EXPECT_EQ(packets->front().payload, (Bytes{0x26, 1, 0xCC, 0xDD}));

    PacketizerConfig h264_only = config();
    h264_only.h265_negotiated = false;
    VideoPacketizer refusing(h264_only, 0, 50);
    auto refused = refusing.packetize({.data = unit, .hevc = true, .captured_at = kStart});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "H.265 was not negotiated with this viewer");
    EXPECT_EQ(refusing.next_sequence(), 50);  // a refused frame takes no numbers
}

}  // namespace
}  // namespace quillmarsh::host::video_packetizer
