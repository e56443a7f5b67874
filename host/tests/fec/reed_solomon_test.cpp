#include "fec/reed_solomon.hpp"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "fec/gf256.hpp"
#include "fec/simd_encode.hpp"
#include "support/reed_solomon_test_decoder.hpp"

namespace quillmarsh::host::fec {
namespace {

std::vector<Shard> random_shards(std::size_t count, std::size_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Shard> shards(count, Shard(length));
    for (auto& s : shards) {
        for (auto& b : s) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());  // zeros take the skip
    }
    return shards;
}

TEST(Gf256Tables, KnownEntries) {
    const auto& t = build_gf256_tables();
    EXPECT_EQ(t.exp[1], 2);
    EXPECT_EQ(t.exp[8], 29);
    EXPECT_EQ(t.exp[255], 1);
    EXPECT_EQ(t.exp[510], 1);
    EXPECT_EQ(t.exp[511], 2);
    EXPECT_EQ(t.log[2], 1);
    EXPECT_EQ(t.log[29], 8);
    EXPECT_EQ(gf_inv(t, 2), 0x8E);
    EXPECT_EQ(gf_inv(t, 3), 0xF4);
    for (unsigned x = 1; x < 256; ++x) EXPECT_EQ(gf_mul(t, static_cast<std::uint8_t>(x), gf_inv(t, static_cast<std::uint8_t>(x))), 1) << x;
}

TEST(ReedSolomon, SmallBlocksFollowTheirCoefficients) {
    const auto& t = build_gf256_tables();
    Shard a{1, 2, 3, 0, 255}, b{7, 0, 9, 200, 1};
    auto one = encode(std::vector<Shard>{a}, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->at(0), a);  // inv(1 XOR 0) = 1
    auto two = encode(std::vector<Shard>{a, b}, 1);
    ASSERT_TRUE(two);
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(two->at(0)[k], gf_mul(t, 0x8E, a[k]) ^ gf_mul(t, 0xF4, b[k])) << k;
    }
}

TEST(ReedSolomon, BlockSizes) {
    struct Case {
        std::size_t d, m;
        bool accepted;
    };
    const Case cases[] = {{64, 164, true}, {1, 255, true}, {256, 0, true}, {0, 1, false}, {64, 193, false}, {100, 157, false}};
    for (const auto& c : cases) {
        auto parity = encode(random_shards(c.d, 16, 1), c.m);
        EXPECT_EQ(parity.has_value(), c.accepted) << c.d << "+" << c.m;
        if (parity) {
            EXPECT_EQ(parity->size(), c.m);
        } else {
            EXPECT_EQ(parity.error().message(), fmt::format("invalid Reed-Solomon block {}+{}", c.d, c.m));
        }
    }
}

TEST(ReedSolomon, ShorterDataShardsCountAsZeros) {
    std::vector<Shard> data{{5, 6, 7, 8}, {9}};
    auto parity = encode(data, 2);
    ASSERT_TRUE(parity);
    std::vector<Shard> padded{{5, 6, 7, 8}, {9, 0, 0, 0}};
    EXPECT_EQ(*parity, *encode(padded, 2));
}

// Every (d, m) a `video-v1` block can have: d of 1 to 64, m = max(1, ceil(d x p / 100)) with p 0 or 20 to 60.
TEST(ReedSolomon, VectorParityEqualsTheScalarLoop) {
    for (std::size_t d = 1; d <= 64; ++d) {
        std::set<std::size_t> counts{1};
        for (std::size_t p = 20; p <= 60; ++p) counts.insert(std::max<std::size_t>(1, (d * p + 99) / 100));
        // 200 bytes: whole vector lanes and a tail
        auto data = random_shards(d, 200, static_cast<std::uint32_t>(d));
        std::vector<std::span<const std::uint8_t>> views(data.begin(), data.end());
        for (auto m : counts) {
            std::vector<Shard> scalar(m, Shard(200, 0)), vector(m, Shard(200, 0));
            encode_scalar(views, scalar);
            ASSERT_TRUE(simd_encode(views, vector));
            ASSERT_EQ(scalar, vector) << d << "+" << m;
        }
    }
}

TEST(ReedSolomon, AnyDataShardsOfTheBlockRebuildIt) {
    struct Case {
        std::size_t d, m;
        std::vector<std::size_t> lost;
    };
    const Case cases[] = {
        {1, 1, {0}},
        {4, 2, {0, 3}},
        {4, 2, {4, 5}},
        {10, 4, {1, 2, 3, 9}},
        {64, 39, {0, 5, 10, 20, 30, 40, 50, 60, 63}},
        {64, 164, {}},
    };
    for (const auto& c : cases) {
        auto data = random_shards(c.d, 300, static_cast<std::uint32_t>(c.d + c.m));
        auto parity = encode(data, c.m);
        ASSERT_TRUE(parity);
        std::vector<std::optional<Shard>> shards;
        for (auto& s : data) shards.emplace_back(s);
        for (auto& s : *parity) shards.emplace_back(s);
        for (auto i : c.lost) shards[i].reset();
        if (c.lost.empty()) {  // the first d shards lost: parity alone rebuilds
            for (std::size_t i = 0; i < c.d; ++i) shards[i].reset();
        }
        auto rebuilt = testing::rebuild_data_shards(c.d, shards);
        ASSERT_TRUE(rebuilt) << rebuilt.error().chain_text();
        EXPECT_EQ(*rebuilt, data) << c.d << "+" << c.m;
    }
}

}  // namespace
}  // namespace quillmarsh::host::fec
