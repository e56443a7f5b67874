#pragma once

// The systematic Reed-Solomon erasure code of the `video-v1` shards: d data shards and m parity
// shards, parity row i taking data shard j with c(i, j) = inv((d + i) XOR j), a Cauchy matrix, so
// any d of the d + m shards rebuild the block.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::fec {

using Shard = std::vector<std::uint8_t>;

// The largest block: d + m of at most 256.
inline constexpr std::size_t kMaxShards = 256;

std::uint8_t cauchy_coefficient(std::size_t d, std::size_t i, std::size_t j);

// m parity shards as long as the longest data shard. Refuses blocks outside 1 <= d, d + m <= 256.
Result<std::vector<Shard>> encode(std::span<const std::span<const std::uint8_t>> data, std::size_t m);
Result<std::vector<Shard>> encode(std::span<const Shard> data, std::size_t m);

// The table-driven loop, one lookup pair per non-zero byte: the reference for the SIMD path and its
// fallback. `parity` holds m zeroed shards of the final length.
void encode_scalar(std::span<const std::span<const std::uint8_t>> data, std::span<Shard> parity);

}  // namespace quillmarsh::host::fec
