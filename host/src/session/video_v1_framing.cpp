#include "session/video_v1_framing.hpp"

#include <algorithm>
#include <cstring>

#include "fec/reed_solomon.hpp"

namespace quillmarsh::host::session {
namespace {

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

void put_u16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Header {
    const ShardFrame& frame;
    std::uint8_t block_index;
    std::uint8_t block_count;
    const BlockLayout& block;
};

std::vector<std::uint8_t> message(const Header& h, std::size_t shard_index, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out(kShardMessageSize, 0);
    std::uint8_t* p = out.data();
    p[0] = 1;
    p[1] = h.frame.keyframe ? 1 : 0;
    p[2] = h.block_index;
    p[3] = h.block_count;
    put_u32(p + 4, h.frame.frame_number);
    put_u32(p + 8, static_cast<std::uint32_t>(h.frame.data.size()));
    put_u32(p + 12, h.frame.timestamp_us);
    put_u32(p + 16, static_cast<std::uint32_t>(h.block.first_shard * kShardSize));
    put_u16(p + 20, static_cast<std::uint16_t>(kShardSize));
    p[22] = static_cast<std::uint8_t>(shard_index);
    p[23] = static_cast<std::uint8_t>(h.block.data_shards);
    p[24] = static_cast<std::uint8_t>(h.block.parity_shards);
    if (!payload.empty()) std::memcpy(p + kShardHeaderSize, payload.data(), std::min(payload.size(), kShardSize));
    return out;
}

}  // namespace

std::vector<BlockLayout> block_layout(std::size_t length, std::uint8_t parity_percent) {
    const std::size_t k = std::max<std::size_t>(1, ceil_div(length, kShardSize));
    const std::size_t b = ceil_div(k, kMaxDataShardsPerBlock);
    const std::size_t q = ceil_div(k, b);
    std::vector<BlockLayout> blocks;
    blocks.reserve(b);
    for (std::size_t i = 0; i < b; ++i) {
        const std::size_t f = i * q;
        const std::size_t d = std::min(q, k - f);
        const std::size_t m = std::max<std::size_t>(1, ceil_div(d * parity_percent, 100));
        blocks.push_back({f, d, m});
    }
    return blocks;
}

Result<std::vector<std::vector<std::uint8_t>>> frame_shard_messages(const ShardFrame& frame) {
    if (frame.data.size() > kMaxFrameBytes) {
        return fail("access unit of " + std::to_string(frame.data.size()) + " bytes is too large for video-v1");
    }
    const std::vector<BlockLayout> blocks = block_layout(frame.data.size(), frame.parity_percent);
    std::size_t total = 0;
    for (const auto& block : blocks) total += block.data_shards + block.parity_shards;
    std::vector<std::vector<std::uint8_t>> messages;
    messages.reserve(total);

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const BlockLayout& block = blocks[i];
        const Header header{frame, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(blocks.size()), block};
        const std::size_t first_message = messages.size();
        for (std::size_t j = 0; j < block.data_shards; ++j) {
            const std::size_t begin = std::min(frame.data.size(), (block.first_shard + j) * kShardSize);
            const std::size_t end = std::min(frame.data.size(), begin + kShardSize);
            messages.push_back(message(header, j, frame.data.subspan(begin, end - begin)));
        }
        // The data shards as they sit, zero-padded, in their messages.
        std::vector<std::span<const std::uint8_t>> data;
        data.reserve(block.data_shards);
        for (std::size_t j = 0; j < block.data_shards; ++j) {
            data.push_back(std::span(messages[first_message + j]).subspan(kShardHeaderSize));
        }
        auto parity = fec::encode(data, block.parity_shards);
        if (!parity) return std::unexpected(parity.error());
        for (std::size_t r = 0; r < parity->size(); ++r) {
            messages.push_back(message(header, block.data_shards + r, (*parity)[r]));
        }
    }
    return messages;
}

}  // namespace quillmarsh::host::session
