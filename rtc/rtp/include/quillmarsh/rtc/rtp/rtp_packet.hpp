#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::rtp {

inline constexpr std::uint16_t kOneByteProfile = 0xBEDE;
inline constexpr std::uint16_t kTwoByteProfile = 0x1000;

struct HeaderExtension {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> payload;
    bool operator==(const HeaderExtension&) const = default;
};

struct RtpHeader {
    bool marker = false;
    std::uint8_t payload_type = 0;
    std::uint16_t sequence_number = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::vector<std::uint32_t> csrcs;
    // 0 without an extension block; kOneByteProfile or kTwoByteProfile for RFC 8285 elements,
    // any other value keeps `raw_extension` as it came.
    std::uint16_t extension_profile = 0;
    std::vector<HeaderExtension> extensions;
    std::vector<std::uint8_t> raw_extension;
    bool operator==(const RtpHeader&) const = default;
};

struct RtpPacket {
    RtpHeader header;
    std::vector<std::uint8_t> payload;
    std::uint8_t padding_size = 0;  // bytes of padding at the end, the last of them holding the count

    // The payload of extension `id`, or nullopt.
    std::optional<std::span<const std::uint8_t>> extension(std::uint8_t id) const;
    // Sets or replaces extension `id`; moves to the two-byte form when id or size need it.
    Result<void> set_extension(std::uint8_t id, std::span<const std::uint8_t> payload);
    void remove_extension(std::uint8_t id);
    std::size_t size() const;
    bool operator==(const RtpPacket&) const = default;
};

Result<RtpPacket> parse_rtp(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> serialize(const RtpPacket& packet);
void serialize_into(const RtpPacket& packet, std::vector<std::uint8_t>& out);

// RTCP shares the RTP port under rtcp-mux; payload types 192..223 (RFC 5761) mark RTCP.
bool looks_like_rtcp(std::span<const std::uint8_t> bytes);

// Signed distance from b to a in 16-bit sequence space (positive when a is newer).
inline std::int16_t sequence_distance(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

}  // namespace quillmarsh::rtc::rtp
