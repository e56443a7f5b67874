#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

RtpPacket base_packet() {
    RtpPacket p;
    p.header.marker = true;
    p.header.payload_type = 102;
    p.header.sequence_number = 0xFFFE;
    p.header.timestamp = 0x01020304;
    p.header.ssrc = 0xCAFEBABE;
    p.payload = {1, 2, 3, 4, 5};
    return p;
}

TEST(RtpPacket, WritesTheWireFormatAndParsesItBack) {
    struct Case {
        const char* name;
        RtpPacket packet;
        Bytes wire;
    };
    auto plain = base_packet();
    auto csrc_padding = base_packet();
    csrc_padding.header.csrcs = {7};
    csrc_padding.padding_size = 3;
    auto one_byte = base_packet();
    one_byte.header.extension_profile = kOneByteProfile;
    one_byte.header.extensions = {{3, {0xAA, 0xBB}}};
    auto two_byte = base_packet();
    two_byte.header.extension_profile = kTwoByteProfile;
    two_byte.header.extensions = {{20, {0x11}}, {1, {}}};
    const Bytes head = {0x00, 0x00, 0x00, 0x00};
    std::vector<Case> cases = {
        {"plain", plain, {0x80, 0xE6, 0xFF, 0xFE, 1, 2, 3, 4, 0xCA, 0xFE, 0xBA, 0xBE, 1, 2, 3, 4, 5}},
        {"csrc and padding", csrc_padding,
         {0xA1, 0xE6, 0xFF, 0xFE, 1, 2, 3, 4, 0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 7, 1, 2, 3, 4, 5, 0, 0, 3}},
        {"one-byte extension", one_byte,
         {0x90, 0xE6, 0xFF, 0xFE, 1, 2, 3, 4, 0xCA, 0xFE, 0xBA, 0xBE, 0xBE, 0xDE, 0, 1, 0x31, 0xAA, 0xBB, 0, 1, 2, 3, 4, 5}},
        {"two-byte extension with an empty element", two_byte,
         {0x90, 0xE6, 0xFF, 0xFE, 1, 2, 3, 4, 0xCA, 0xFE, 0xBA, 0xBE, 0x10, 0x00, 0, 2, 20, 1, 0x11, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialize(c.packet), c.wire);
        EXPECT_EQ(c.packet.size(), c.wire.size());
        auto parsed = parse_rtp(c.wire);
        ASSERT_TRUE(parsed) << parsed.error().chain_text();
        EXPECT_EQ(*parsed, c.packet);
    }
}

TEST(RtpPacket, AnExtensionBlockOfProfileZeroReadsAsNoBlock) {
    // The X bit with profile 0 and one word of content, then the payload.
    const Bytes wire{0x90, 0x60, 0, 1, 0, 0, 4, 0xD2, 0xDE, 0xAD, 0, 0, 0, 0, 0, 1, 0x11, 0xAB, 0xCD, 0, 0x65, 1, 2, 3};
    auto parsed = parse_rtp(wire);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    EXPECT_EQ(parsed->header.extension_profile, 0);
    EXPECT_TRUE(parsed->header.raw_extension.empty());
    EXPECT_EQ(parsed->payload, (Bytes{0x65, 1, 2, 3}));
    auto again = parse_rtp(serialize(*parsed));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
}

TEST(RtpPacket, AOneByteElementOfIdZeroIsPadding) {
    // 0x01 has id 0 and a length of two: one byte of padding, then element 3.
    const Bytes wire{0x90, 0x60, 0, 1, 0, 0, 4, 0xD2, 0xDE, 0xAD, 0, 0, 0xBE, 0xDE, 0, 1, 0x01, 0x31, 0xAA, 0xBB, 0x65};
    auto parsed = parse_rtp(wire);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    ASSERT_EQ(parsed->header.extensions.size(), 1u);
    EXPECT_EQ(parsed->header.extensions[0], (HeaderExtension{3, {0xAA, 0xBB}}));
    // Written in the two-byte form, it still reads back the same.
    const std::uint8_t value[] = {1};
    ASSERT_TRUE(parsed->set_extension(17, value));
    auto again = parse_rtp(serialize(*parsed));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
}

TEST(RtpPacket, SetExtensionMovesToTwoByteFormWhenNeeded) {
    auto p = base_packet();
    const std::uint8_t seq[] = {0, 7};
    ASSERT_TRUE(p.set_extension(5, seq));
    EXPECT_EQ(p.header.extension_profile, kOneByteProfile);
    const std::uint8_t value[] = {9};
    ASSERT_TRUE(p.set_extension(15, value));  // id 15 has no one-byte form
    EXPECT_EQ(p.header.extension_profile, kTwoByteProfile);
    auto parsed = parse_rtp(serialize(p));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Bytes(parsed->extension(5)->begin(), parsed->extension(5)->end()), (Bytes{0, 7}));
    EXPECT_EQ(parsed->extension(15)->size(), 1u);
    EXPECT_FALSE(parsed->extension(6));
    ASSERT_TRUE(p.set_extension(5, value));  // replacing keeps a single element
    EXPECT_EQ(p.header.extensions.size(), 2u);
    EXPECT_FALSE(p.set_extension(0, value));
}

TEST(RtpPacket, RejectsDamagedPackets) {
    struct Case {
        Bytes wire;
        std::string error;
    };
    const Case cases[] = {
        {{0x80, 0x60, 0, 1}, "the RTP packet is shorter than its header"},
        {{0x40, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "the RTP version is not 2"},
        {{0x82, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "the RTP packet is shorter than its CSRC list"},
        {{0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 2, 0x10, 0}, "the RTP packet is shorter than its extension block"},
        {{0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 1, 0x13, 0, 0, 0}, "a header extension runs past its block"},
        {{0xA0, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9}, "the RTP padding is larger than the packet"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rtp(c.wire);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().chain_text(), c.error);
    }
}

TEST(RtpPacket, TellsRtcpFromRtp) {
    EXPECT_TRUE(looks_like_rtcp(Bytes{0x80, 200, 0, 6}));
    EXPECT_TRUE(looks_like_rtcp(Bytes{0x81, 205, 0, 3}));
    EXPECT_FALSE(looks_like_rtcp(Bytes{0x80, 102, 0, 1}));
    EXPECT_FALSE(looks_like_rtcp(Bytes{0x80, 0xE6, 0, 1}));  // payload type 102 with the marker bit
}

}  // namespace
}  // namespace quillmarsh::rtc::rtp
