#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

Bytes nal(std::uint8_t header, std::size_t size) {
    Bytes out{header};
    for (std::size_t i = 1; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return out;
}

Bytes hevc_nal(std::uint8_t type, std::size_t size) {
    Bytes out{static_cast<std::uint8_t>(type << 1), 1};
    for (std::size_t i = 2; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i * 5 + 3));
    return out;
}

Bytes annex_b(const std::vector<Bytes>& nals) {
    Bytes out;
    for (const auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

Bytes round_trip(Payloader& payloader, Depacketizer& depacketizer, const Bytes& frame, std::size_t max_size,
                 std::size_t& payload_count) {
    auto payloads = payloader.payload(max_size, frame);
    EXPECT_TRUE(payloads) << payloads.error().chain_text();
    payload_count = payloads->size();
    Bytes out;
    for (const auto& p : *payloads) {
        EXPECT_LE(p.size(), max_size);
        auto part = depacketizer.depacketize(p);
        EXPECT_TRUE(part) << part.error().chain_text();
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

struct FrameCase {
    const char* name;
    std::vector<Bytes> nals;
    std::size_t max_size;
    std::size_t payloads;
};

TEST(H264Payloader, RoundTripsSingleAggregatedAndFragmentedUnits) {
    const FrameCase cases[] = {
        {"one small unit goes alone", {nal(0x65, 100)}, 1148, 1},
        {"parameter sets and a slice share a STAP-A", {nal(0x67, 12), nal(0x68, 4), nal(0x65, 500)}, 1148, 1},
        {"a large slice is split into FU-A", {nal(0x67, 12), nal(0x68, 4), nal(0x65, 3000)}, 1148, 4},
        {"a unit exactly at the limit is not split", {nal(0x41, 1148)}, 1148, 1},
        {"tiny limit", {nal(0x41, 10)}, 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H264Payloader payloader;
        H264Depacketizer depacketizer;
        std::size_t count = 0;
        EXPECT_EQ(round_trip(payloader, depacketizer, annex_b(c.nals), c.max_size, count), annex_b(c.nals));
        EXPECT_EQ(count, c.payloads);
    }
}

TEST(H264Payloader, FragmentHeadersCarryTheUnitType) {
    H264Payloader payloader;
    auto payloads = payloader.payload(100, annex_b({nal(0x65, 250)}));
    ASSERT_TRUE(payloads);
    ASSERT_EQ(payloads->size(), 3u);
    EXPECT_EQ((*payloads)[0][0], 0x7C);  // NRI 3, type 28
    EXPECT_EQ((*payloads)[0][1], 0x85);  // start, type 5
    EXPECT_EQ((*payloads)[1][1], 0x05);
    EXPECT_EQ((*payloads)[2][1], 0x45);  // end
}

TEST(H264Depacketizer, WaitsForTheNextStartAfterALostFirstFragment) {
    H264Payloader payloader;
    auto payloads = payloader.payload(100, annex_b({nal(0x65, 250)}));
    H264Depacketizer depacketizer;
    EXPECT_TRUE(depacketizer.depacketize((*payloads)[1])->empty());
    EXPECT_TRUE(depacketizer.depacketize((*payloads)[2])->empty());
    EXPECT_FALSE(depacketizer.depacketize(Bytes{0x7E}));  // FU-B is not part of mode 1
    EXPECT_FALSE(depacketizer.depacketize(Bytes{0x78, 0, 9, 1}));  // STAP-A unit past the end
}

TEST(H265Payloader, RoundTripsSingleAggregatedAndFragmentedUnits) {
    const FrameCase cases[] = {
        {"one unit", {hevc_nal(19, 300)}, 1148, 1},
        {"parameter sets aggregate", {hevc_nal(32, 20), hevc_nal(33, 40), hevc_nal(34, 6), hevc_nal(19, 900)}, 1148, 1},
        {"a large unit fragments", {hevc_nal(32, 20), hevc_nal(1, 5000)}, 1148, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H265Payloader payloader;
        H265Depacketizer depacketizer;
        std::size_t count = 0;
        EXPECT_EQ(round_trip(payloader, depacketizer, annex_b(c.nals), c.max_size, count), annex_b(c.nals));
        EXPECT_EQ(count, c.payloads);
    }
}

TEST(OpusPayloader, OnePacketPerFrameAndTheTimestampAdvancesBySamples) {
    Packetizer packetizer({1200, 111, 0xAB, 48000, 65535, 1000}, std::make_unique<OpusPayloader>());
    auto first = packetizer.packetize(Bytes(80, 3), 480);
    packetizer.skip_samples(96000);
    auto second = packetizer.packetize(Bytes(60, 4), 480);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].header.sequence_number, 65535);
    EXPECT_EQ((*first)[0].header.timestamp, 1000u);
    EXPECT_EQ((*second)[0].header.sequence_number, 0);
    EXPECT_EQ((*second)[0].header.timestamp, 1000u + 480 + 96000);
    EXPECT_EQ((*second)[0].header.payload_type, 111);
    OpusDepacketizer depacketizer;
    EXPECT_EQ(*depacketizer.depacketize((*second)[0].payload), Bytes(60, 4));
    EXPECT_FALSE(packetizer.packetize(Bytes(1201, 1), 480));
}

TEST(Packetizer, MarksTheLastPacketOfAFrame) {
    Packetizer packetizer({1148, 102, 7, 90000, 10, 0}, std::make_unique<H264Payloader>());
    auto packets = packetizer.packetize(annex_b({nal(0x65, 3000)}), 3000);
    ASSERT_TRUE(packets);
    ASSERT_EQ(packets->size(), 3u);
    EXPECT_FALSE((*packets)[0].header.marker);
    EXPECT_TRUE((*packets)[2].header.marker);
    EXPECT_EQ((*packets)[2].header.sequence_number, 12);
}

}  // namespace
}  // namespace quillmarsh::rtc::rtp
