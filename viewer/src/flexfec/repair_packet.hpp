#pragma once

// One FlexFEC-03 repair packet as the receiver reads it: flexible mask, one protected SSRC, XOR parity.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillmarsh::viewer::flexfec {

struct RepairPacket {
    std::vector<std::uint16_t> protected_seqs;  // in mask order
    std::chrono::steady_clock::time_point received_at{};
    std::vector<std::uint8_t> payload;  // behind the repair header
    std::array<std::uint8_t, 8> header{};
    std::uint32_t protected_ssrc = 0;
};

// The repair packet in an RTP payload, or nullopt when it is malformed or protects nothing.
std::optional<RepairPacket> parse_repair_packet(std::span<const std::uint8_t> payload);

// The raw RTP packet that `repair` rebuilds when `missing` is the only protected packet absent; `cached`
// gives the raw bytes of the others (null when absent). Nullopt when rebuilding fails.
template <class Lookup>
std::optional<std::vector<std::uint8_t>> rebuild_packet(const RepairPacket& repair, std::uint16_t missing, Lookup&& cached);

}  // namespace quillmarsh::viewer::flexfec

#include "flexfec/rebuild_packet.inl"
