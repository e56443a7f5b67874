#pragma once

// The shard code's multiply-accumulate on ISA-L, with its expanded tables kept per (d, m).

#include <span>

#include "fec/reed_solomon.hpp"

namespace quillmarsh::host::fec {

// Fills `parity` (m zeroed shards, each as long as every data shard); false when the block is too
// short for the vector code, which the caller then leaves to the scalar loop.
bool simd_encode(std::span<const std::span<const std::uint8_t>> data, std::span<Shard> parity);

}  // namespace quillmarsh::host::fec
