#pragma once

// A receiver of FlexFEC-03 repair packets for tests (flexible mask, one SSRC, XOR parity): it
// rebuilds a media packet when exactly one packet of a repair's group is missing.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::host::testing {

struct FlexFecRepair {
    std::uint32_t protected_ssrc = 0;
    std::uint16_t sn_base = 0;
    std::vector<std::size_t> offsets;  // protected packets, from the SN base
    std::size_t mask_size = 0;         // bytes
    std::vector<std::uint8_t> payload;  // the whole repair payload
};

Result<FlexFecRepair> parse_flexfec_repair(std::span<const std::uint8_t> payload);

// The wire bytes of the packet with `sequence_number`, the one of the group not in `others`
// (the wire bytes of every other protected packet).
std::vector<std::uint8_t> rebuild_protected_packet(const FlexFecRepair& repair,
                                                   const std::vector<std::span<const std::uint8_t>>& others,
                                                   std::uint16_t sequence_number);

// The viewer's side as a chain layer, outermost: repairs of bound streams rebuild lost packets,
// which go inward as if they had arrived; repair packets themselves go no further.
class FlexFecTestDecoder final : public rtc::rtp::Interceptor {
public:
    void bind_remote_stream(const rtc::rtp::StreamInfo& stream) override;
    Result<void> handle_read(rtc::rtp::Message message, rtc::rtp::Instant now) override;

    std::size_t rebuilt() const { return rebuilt_; }
    const std::vector<std::uint16_t>& rebuilt_sequence_numbers() const { return rebuilt_numbers_; }

private:
    // Rebuilds what the newest repair, or the packet that just `arrived`, makes possible.
    Result<void> try_repairs(std::optional<std::uint16_t> arrived, rtc::rtp::Instant now);
    static bool covers(const FlexFecRepair& repair, std::uint16_t sequence_number);
    void remember(std::uint16_t sequence_number, std::vector<std::uint8_t> bytes);

    std::map<std::uint32_t, std::uint32_t> repair_to_media_;
    std::optional<std::uint32_t> media_ssrc_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> received_;  // media packets by number, a window
    std::deque<std::uint16_t> order_;                                // received_ in arrival order
    std::vector<FlexFecRepair> repairs_;                             // groups still missing packets
    std::size_t rebuilt_ = 0;
    std::vector<std::uint16_t> rebuilt_numbers_;
};

}  // namespace quillmarsh::host::testing
