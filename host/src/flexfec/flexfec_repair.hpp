#pragma once

// FlexFEC-03 repair packets (flexible mask, one protected SSRC, XOR parity) for one closed block.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::flexfec {

inline constexpr std::size_t kMaxBlockPackets = 48;
inline constexpr std::size_t kRepairHeaderSize = 18;  // up to the mask

// ceil(n x share / 100), at most n.
std::size_t repair_count(std::size_t packets, std::uint8_t share);

// Mask bytes for a group whose largest protected offset is `largest`: 2, 6 or 14; offsets from 109
// on fail with "FlexFEC-03 masks cover 109 packets".
Result<std::size_t> mask_size(std::size_t largest);

// The repair payload (FlexFEC header, mask, XOR of the packets' bytes from 12 on) of group k of r
// over `block`, the serialized packets of the block in sequence order starting at `sn_base`.
Result<std::vector<std::uint8_t>> build_repair_payload(std::span<const std::vector<std::uint8_t>> block, std::size_t k,
                                                       std::size_t r, std::uint32_t ssrc, std::uint16_t sn_base);

}  // namespace quillmarsh::host::flexfec
