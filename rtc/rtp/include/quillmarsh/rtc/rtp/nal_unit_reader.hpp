#pragma once

// Reads H.264 (RFC 6184, packetization mode 1) and H.265 (RFC 7798, no DONL) RTP payloads into NAL
// units: single and aggregated units are reported as places inside the payload, fragmented units are
// joined in a buffer of the reader's own. Every depacketizer of either codec reads through this.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmarsh::rtc::rtp {

enum class NalCodec { H264, H265 };

enum class NalRead {
    Units,            // `places` got the payload's units
    FragmentPending,  // a fragment was added to the unit in progress
    FragmentDone,     // the unit in progress is complete: take_fragment()
    OrphanFragment,   // a middle or end fragment without a start, skipped
    Unsupported,      // a packet type this profile does not carry, skipped
    Short,            // shorter than its own header, skipped
    Damaged,          // an aggregation packet ended by a zero or overlong size; the units before it are in `places`
};

struct NalPlace {
    std::size_t offset = 0;
    std::size_t size = 0;
};

class NalUnitReader {
public:
    explicit NalUnitReader(NalCodec codec) : codec_(codec) {}

    // Appends the payload's whole units to `places`.
    NalRead read(std::span<const std::uint8_t> payload, std::vector<NalPlace>& places);
    // The unit completed by the last FragmentDone; the reader holds none in progress afterwards.
    std::vector<std::uint8_t> take_fragment();
    // Drops an unfinished fragment.
    void reset() { in_progress_ = false; fragment_.clear(); }

private:
    NalRead read_aggregation(std::span<const std::uint8_t> p, std::size_t first, std::vector<NalPlace>& places);
    NalRead read_fragment(std::span<const std::uint8_t> p, std::size_t header, bool start, bool end,
                          std::span<const std::uint8_t> unit_header);

    NalCodec codec_;
    bool in_progress_ = false;
    std::vector<std::uint8_t> fragment_;
};

// Whether a payload begins a NAL unit: a single or aggregation packet, or a fragment with its start bit.
bool payload_begins_nal_unit(std::span<const std::uint8_t> payload, NalCodec codec);

}  // namespace quillmarsh::rtc::rtp
