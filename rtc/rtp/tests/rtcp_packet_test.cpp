#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

TEST(RtcpPacket, WritesTheWireFormatAndParsesItBack) {
    struct Case {
        const char* name;
        RtcpPacket packet;
        Bytes wire;
    };
    const std::vector<Case> cases = {
        {"generic NACK", GenericNack{0x01020304, 0x0A0B0C0D, {{100, 0x8001}}},
         {0x81, 205, 0, 3, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 100, 0x80, 0x01}},
        {"picture loss indication", PictureLossIndication{0, 0x0A0B0C0D},
         {0x81, 206, 0, 2, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D}},
        {"full intra request", FullIntraRequest{1, 0, {{0x0A0B0C0D, 9}}},
         {0x84, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 9, 0, 0, 0}},
        {"receiver report", ReceiverReport{5, {{0x0A0B0C0D, 64, -2, 70000, 12, 0x11112222, 65536}}},
         {0x81, 201, 0, 7, 0, 0, 0, 5, 0x0A, 0x0B, 0x0C, 0x0D, 64, 0xFF, 0xFF, 0xFE, 0, 1, 0x11, 0x70,
          0, 0, 0, 12, 0x11, 0x11, 0x22, 0x22, 0, 1, 0, 0}},
        {"sender report", SenderReport{5, 0x0102030405060708, 90000, 3, 300, {}},
         {0x80, 200, 0, 6, 0, 0, 0, 5, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0x5F, 0x90, 0, 0, 0, 3, 0, 0, 1, 0x2C}},
        {"source description", SourceDescription{{{5, {{1, "ab"}}}}},
         {0x81, 202, 0, 3, 0, 0, 0, 5, 1, 2, 'a', 'b', 0, 0, 0, 0}},
        {"goodbye", Goodbye{{5}, "x"}, {0x81, 203, 0, 2, 0, 0, 0, 5, 1, 'x', 0, 0}},
        // Statuses small, large, lost, small: one two-bit vector chunk, deltas 4, -8, 1, padded.
        {"transport-wide feedback",
         TransportLayerCc{1, 2, 10, 4, 0, {PacketStatus::SmallDelta, PacketStatus::LargeDelta,
                                            PacketStatus::NotReceived, PacketStatus::SmallDelta}, {4, -8, 1}},
         {0xAF, 205, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 10, 0, 4, 0, 0, 4, 0, 0xD8, 0x40, 4, 0xFF, 0xF8, 1, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wire = serialize(RtcpCompound{c.packet});
        ASSERT_TRUE(wire) << wire.error().chain_text();
        EXPECT_EQ(*wire, c.wire);
        auto parsed = parse_rtcp(c.wire);
        ASSERT_TRUE(parsed) << parsed.error().chain_text();
        ASSERT_EQ(parsed->size(), 1u);
        EXPECT_EQ(parsed->front(), c.packet);
    }
}

TEST(RtcpPacket, TransportFeedbackChunksCoverLongRunsAndMixedStatuses) {
    TransportLayerCc fb{1, 2, 65530, 0x123456, 7, {}, {}};
    for (int i = 0; i < 20; ++i) {  // a long run, then a mixed tail that ends mid-chunk
        fb.statuses.push_back(PacketStatus::SmallDelta);
        fb.deltas.push_back(i);
    }
    for (int i = 0; i < 17; ++i) {
        fb.statuses.push_back(i % 3 == 0 ? PacketStatus::NotReceived : PacketStatus::SmallDelta);
        if (i % 3) fb.deltas.push_back(2);
    }
    fb.statuses.push_back(PacketStatus::LargeDelta);
    fb.deltas.push_back(-300);
    auto wire = serialize(RtcpCompound{fb});
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->size() % 4, 0u);
    auto parsed = parse_rtcp(*wire);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    EXPECT_EQ(std::get<TransportLayerCc>(parsed->front()), fb);
}

TEST(RtcpPacket, ParsesACompoundAndKeepsUnknownPackets) {
    RtcpCompound compound{SenderReport{5, 1, 2, 3, 4, {{6, 0, 0, 1, 0, 0, 0}}}, SourceDescription{{{5, {{1, "cname"}}}}},
                          UnknownRtcp{204, 0, {0x80, 204, 0, 1, 'n', 'a', 'm', 'e'}}};
    auto wire = serialize(compound);
    ASSERT_TRUE(wire);
    auto parsed = parse_rtcp(*wire);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    EXPECT_EQ(*parsed, compound);
}

TEST(RtcpPacket, NackListsAndPairsAgree) {
    const std::vector<std::uint16_t> lost = {65534, 65535, 0, 15, 16, 40};
    auto pairs = GenericNack::pairs_for(lost);
    EXPECT_EQ(pairs, (std::vector<NackPair>{{65534, 0b11}, {15, 0b1}, {40, 0}}));
    EXPECT_EQ((GenericNack{0, 0, pairs}.lost_sequence_numbers()), lost);
}

TEST(RtcpPacket, RejectsDamagedCompounds) {
    struct Case {
        Bytes wire;
        std::string error;
    };
    const Case cases[] = {
        {{0x80, 200}, "the RTCP packet is shorter than its header"},
        {{0x40, 200, 0, 0}, "the RTCP version is not 2"},
        {{0x80, 200, 0, 6, 0, 0, 0, 0}, "the RTCP packet is shorter than its length field"},
        {{0x81, 201, 0, 1, 0, 0, 0, 1}, "the reception reports are cut short"},
        {{0xA1, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 9}, "the RTCP padding is larger than the packet"},
        {{0x8F, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0}, "the transport-wide feedback's status chunks are cut short"},
        {{0x8F, 205, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0x60, 1, 0, 0}, "the transport-wide feedback uses the reserved status symbol"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rtcp(c.wire);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().chain_text(), c.error);
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::rtp
