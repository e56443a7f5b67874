#include "session/video_v1_framing.hpp"

#include <gtest/gtest.h>


#include "support/reed_solomon_test_decoder.hpp"

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::host::session {
namespace {

std::uint32_t u32(const Bytes& m, std::size_t at) {
    return m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) | (static_cast<std::uint32_t>(m[at + 3]) << 24);
}

Bytes pattern(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

TEST(VideoV1FramingTest, BlockArithmetic) {
    struct Case {
        std::size_t length;
        std::uint8_t percent;
        std::vector<BlockLayout> blocks;
    };
    const std::vector<Case> cases = {
        {0, 0, {{0, 1, 1}}},
        {1, 20, {{0, 1, 1}}},
        {1, 60, {{0, 1, 1}}},
        {1104, 20, {{0, 1, 1}}},
        {1105, 20, {{0, 2, 1}}},
        {64 * 1104, 50, {{0, 64, 32}}},
        {64 * 1104 + 1, 20, {{0, 33, 7}, {33, 32, 7}}},
        {100'000, 20, {{0, 46, 10}, {46, 45, 9}}},
        {100'000, 60, {{0, 46, 28}, {46, 45, 27}}},
    };
    for (const Case& c : cases) {
        const auto blocks = block_layout(c.length, c.percent);
        ASSERT_EQ(blocks.size(), c.blocks.size()) << c.length;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].first_shard, c.blocks[i].first_shard) << c.length;
            EXPECT_EQ(blocks[i].data_shards, c.blocks[i].data_shards) << c.length;
            EXPECT_EQ(blocks[i].parity_shards, c.blocks[i].parity_shards) << c.length << " " << int(c.percent);
        }
    }
    // The largest frame that fits one-byte block fields, and the first that does not.
    EXPECT_EQ(block_layout(kMaxFrameBytes, 20).size(), 255u);
    EXPECT_EQ(kMaxFrameBytes, 18'017'280u);
    EXPECT_EQ(block_layout(kMaxFrameBytes + 1, 20).size(), 256u);
}

TEST(VideoV1FramingTest, HeaderBytes) {
    const Bytes unit = pattern(100'000);
    auto messages = frame_shard_messages(
        {.data = unit, .keyframe = true, .frame_number = 0x01020304, .timestamp_us = 0xA0B0C0D0, .parity_percent = 20});
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 46u + 10 + 45 + 9);
    struct Case {
        std::size_t message;
        std::uint8_t block, shard, d, m;
        std::uint32_t offset;
    };
    const std::vector<Case> cases = {{0, 0, 0, 46, 10, 0},   {45, 0, 45, 46, 10, 0},     {55, 0, 55, 46, 10, 0},
                                     {56, 1, 0, 45, 9, 50'784}, {109, 1, 53, 45, 9, 50'784}};
    for (const Case& c : cases) {
        const Bytes& m = (*messages)[c.message];
        ASSERT_EQ(m.size(), 1132u);
        EXPECT_EQ(m[0], 1);
        EXPECT_EQ(m[1], 1);
        EXPECT_EQ(m[2], c.block);
        EXPECT_EQ(m[3], 2);
        EXPECT_EQ(u32(m, 4), 0x01020304u);
        EXPECT_EQ(u32(m, 8), 100'000u);
        EXPECT_EQ(u32(m, 12), 0xA0B0C0D0u);
        EXPECT_EQ(u32(m, 16), c.offset) << c.message;
        EXPECT_EQ(m[20] | (m[21] << 8), 1104);
        EXPECT_EQ(m[22], c.shard) << c.message;
        EXPECT_EQ(m[23], c.d);
        EXPECT_EQ(m[24], c.m);
        EXPECT_EQ(m[25] | m[26] | m[27], 0);
    }
    // Data shards carry the access unit in order; the last one is zero-padded.
    EXPECT_TRUE(std::equal(unit.begin() + 50'784, unit.begin() + 50'784 + 1104, (*messages)[56].begin() + 28));
    const Bytes& last = (*messages)[56 + 44];
    const std::size_t tail = 100'000 - 90 * 1104;
    EXPECT_TRUE(std::equal(unit.end() - tail, unit.end(), last.begin() + 28));
    EXPECT_TRUE(std::all_of(last.begin() + 28 + tail, last.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(VideoV1FramingTest, SmallAndEmptyUnitsAndNonKeyframes) {
    struct Case {
        Bytes unit;
        std::size_t messages;
    };
    const std::vector<Case> cases = {{{}, 2}, {{0x42}, 2}, {pattern(1104), 2}, {pattern(1105), 4}};  // 2 x 60 % rounds up to 2
    for (const Case& c : cases) {
        auto messages = frame_shard_messages({.data = c.unit, .parity_percent = 60});
        ASSERT_TRUE(messages);
        ASSERT_EQ(messages->size(), c.messages);
        const Bytes& first = messages->front();
        EXPECT_EQ(first[1], 0);
        EXPECT_EQ(u32(first, 8), c.unit.size());
        EXPECT_TRUE(std::equal(c.unit.begin(), c.unit.begin() + std::min<std::size_t>(c.unit.size(), 1104),
                               first.begin() + 28));
        EXPECT_TRUE(std::all_of(first.begin() + 28 + std::min<std::size_t>(c.unit.size(), 1104), first.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

// Any shard of each block may be lost: the parity rebuilds it.
TEST(VideoV1FramingTest, ParityRebuildsALostShardPerBlock) {
    const Bytes unit = pattern(100'000);
    auto messages = frame_shard_messages({.data = unit, .parity_percent = 20});
    ASSERT_TRUE(messages);
    Bytes rebuilt;
    std::size_t at = 0;
    for (const auto& block : block_layout(unit.size(), 20)) {
        std::vector<std::optional<fec::Shard>> shards;
        for (std::size_t s = 0; s < block.data_shards + block.parity_shards; ++s, ++at) {
            const Bytes& m = (*messages)[at];
            if (s == 3) shards.emplace_back(std::nullopt);
            else shards.emplace_back(fec::Shard(m.begin() + 28, m.end()));
        }
        auto data = testing::rebuild_data_shards(block.data_shards, shards);
        ASSERT_TRUE(data) << data.error().message();
        for (const auto& shard : *data) rebuilt.insert(rebuilt.end(), shard.begin(), shard.end());
    }
    rebuilt.resize(unit.size());
    EXPECT_EQ(rebuilt, unit);
}

TEST(VideoV1FramingTest, RefusesAFrameTheBlockFieldsCannotCount) {
    const Bytes unit(kMaxFrameBytes + 1, 0);
    EXPECT_FALSE(frame_shard_messages({.data = unit}));
}

}  // namespace
}  // namespace quillmarsh::host::session
