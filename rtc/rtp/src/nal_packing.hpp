#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::rtc::rtp {

using NalUnit = std::span<const std::uint8_t>;

// What differs between H.264 and H.265 packetization; the packing itself is shared.
struct NalPacking {
    std::size_t header_size;  // of a NAL unit, and of an aggregation packet
    std::function<std::uint8_t(NalUnit)> type;
    // The header of one aggregation packet for a run of units.
    std::function<Payload(std::span<const NalUnit>)> aggregation_header;
    // The bytes that open every fragment of a unit, before the start/end flags and type.
    std::function<Payload(NalUnit)> fragment_prefix;
};

// Runs of units that fit together go into one aggregation packet, a unit that fits alone goes as it
// is, and a larger one is split into fragments.
std::vector<Payload> pack_nal_units(std::span<const NalUnit> nals, std::size_t max_size, const NalPacking& packing);

}  // namespace quillmarsh::rtc::rtp
