#include <gtest/gtest.h>

#include "quillmarsh/rtc/sctp/crc32c.hpp"
#include "quillmarsh/rtc/sctp/packet.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

TEST(Crc32c, MatchesTheCastagnoliCheckValue) {
    std::string_view text = "123456789";
    EXPECT_EQ(crc32c({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xE3069283u);
    std::vector<std::uint8_t> zeros(32, 0);
    EXPECT_EQ(crc32c(zeros), 0x8A9136AAu);
}

TEST(Packet, EveryChunkRoundTrips) {
    Packet packet{{5000, 5000, 0xDEADBEEF}, {}};
    packet.chunks.push_back(DataChunk{7, 1, 2, 51, true, true, false, true, {1, 2, 3}});
    packet.chunks.push_back(InitChunk{true, 99, 65536, 10, 11, 1234, true, true, {9, 9, 9, 9, 9}});
    packet.chunks.push_back(SackChunk{100, 4000, {{2, 3}, {6, 6}}, {99}});
    packet.chunks.push_back(ForwardTsnChunk{120, {{1, 4}, {2, 9}}});
    packet.chunks.push_back(ReconfigChunk{OutgoingResetRequest{5, 6, 7, {1, 3}}, ReconfigResponse{4, ReconfigResult::InProgress}});
    packet.chunks.push_back(HeartbeatChunk{false, {1, 2, 3, 4, 5}});
    packet.chunks.push_back(ShutdownChunk{77});
    Bytes wire = serialize_packet(packet);
    EXPECT_EQ(wire.size() % 4, 0u);
    std::size_t counted = kCommonHeaderSize;
    for (const auto& chunk : packet.chunks) counted += serialized_size(chunk);
    EXPECT_EQ(counted, wire.size());
    auto parsed = parse_packet(wire);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    EXPECT_EQ(parsed->header.verification_tag, 0xDEADBEEFu);
    ASSERT_EQ(parsed->chunks.size(), packet.chunks.size());
    const auto& data = std::get<DataChunk>(parsed->chunks[0]);
    EXPECT_EQ(data.tsn, 7u);
    EXPECT_TRUE(data.unordered && data.beginning && !data.ending && data.immediate);
    EXPECT_EQ(data.payload, (Bytes{1, 2, 3}));
    const auto& init = std::get<InitChunk>(parsed->chunks[1]);
    EXPECT_TRUE(init.ack && init.forward_tsn_supported && init.reconfig_supported);
    EXPECT_EQ(init.cookie, (Bytes{9, 9, 9, 9, 9}));
    const auto& sack = std::get<SackChunk>(parsed->chunks[2]);
    ASSERT_EQ(sack.gaps.size(), 2u);
    EXPECT_EQ(sack.gaps[1].start, 6);
    EXPECT_EQ(sack.duplicates, std::vector<std::uint32_t>{99});
    EXPECT_EQ(std::get<ForwardTsnChunk>(parsed->chunks[3]).skipped[1].ssn, 9);
    const auto& reconfig = std::get<ReconfigChunk>(parsed->chunks[4]);
    ASSERT_TRUE(reconfig.request && reconfig.response);
    EXPECT_EQ(reconfig.request->streams, (std::vector<std::uint16_t>{1, 3}));
    EXPECT_EQ(reconfig.response->result, ReconfigResult::InProgress);
    EXPECT_EQ(std::get<HeartbeatChunk>(parsed->chunks[5]).info, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::get<ShutdownChunk>(parsed->chunks[6]).cumulative_tsn_ack, 77u);
}

TEST(Packet, RefusesBadChecksumsAndFraming) {
    Packet packet{{5000, 5000, 1}, {DataChunk{1, 0, 0, 51, false, true, true, false, {1}}}};
    Bytes wire = serialize_packet(packet);
    Bytes flipped = wire;
    flipped[20] ^= 0x40;
    EXPECT_FALSE(parse_packet(flipped));
    Bytes truncated(wire.begin(), wire.end() - 4);
    EXPECT_FALSE(parse_packet(truncated));
    EXPECT_FALSE(parse_packet(Bytes(8, 0)));
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
