#pragma once

// The `video-v1` data-channel form of an access unit: fixed-size data shards in blocks of at most 64,
// each block followed by its Reed-Solomon parity, one shard per message behind a 28-byte header.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::session {

inline constexpr std::size_t kShardSize = 1104;
inline constexpr std::size_t kShardHeaderSize = 28;
inline constexpr std::size_t kShardMessageSize = kShardHeaderSize + kShardSize;
inline constexpr std::size_t kMaxDataShardsPerBlock = 64;
// The block fields are one byte each.
inline constexpr std::size_t kMaxBlocks = 255;
inline constexpr std::size_t kMaxFrameBytes = kMaxBlocks * kMaxDataShardsPerBlock * kShardSize;

struct ShardFrame {
    std::span<const std::uint8_t> data;
    bool keyframe = false;
    std::uint32_t frame_number = 0;
    std::uint32_t timestamp_us = 0;
    std::uint8_t parity_percent = 0;
};

struct BlockLayout {
    std::size_t first_shard = 0;
    std::size_t data_shards = 0;
    std::size_t parity_shards = 0;
};

// The blocks of an access unit of `length` bytes; more than kMaxBlocks when it is too long to send.
std::vector<BlockLayout> block_layout(std::size_t length, std::uint8_t parity_percent);

// Every message of the frame in sending order; refuses a frame above kMaxFrameBytes.
Result<std::vector<std::vector<std::uint8_t>>> frame_shard_messages(const ShardFrame& frame);

}  // namespace quillmarsh::host::session
