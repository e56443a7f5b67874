#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::rtp {

struct ReceptionReport {
    std::uint32_t ssrc = 0;
    std::uint8_t fraction_lost = 0;
    std::int32_t total_lost = 0;  // 24-bit signed on the wire
    std::uint32_t last_sequence_number = 0;  // extended highest sequence number received
    std::uint32_t jitter = 0;
    std::uint32_t last_sender_report = 0;  // middle 32 bits of the last SR's NTP time
    std::uint32_t delay = 0;               // since that SR, in 1/65536 s
    bool operator==(const ReceptionReport&) const = default;
};

struct SenderReport {
    std::uint32_t ssrc = 0;
    std::uint64_t ntp_time = 0;
    std::uint32_t rtp_time = 0;
    std::uint32_t packet_count = 0;
    std::uint32_t octet_count = 0;
    std::vector<ReceptionReport> reports;
    bool operator==(const SenderReport&) const = default;
};

struct ReceiverReport {
    std::uint32_t ssrc = 0;
    std::vector<ReceptionReport> reports;
    bool operator==(const ReceiverReport&) const = default;
};

struct SdesItem {
    std::uint8_t type = 1;  // 1 CNAME
    std::string text;
    bool operator==(const SdesItem&) const = default;
};
struct SdesChunk {
    std::uint32_t source = 0;
    std::vector<SdesItem> items;
    bool operator==(const SdesChunk&) const = default;
};
struct SourceDescription {
    std::vector<SdesChunk> chunks;
    bool operator==(const SourceDescription&) const = default;
};

struct Goodbye {
    std::vector<std::uint32_t> sources;
    std::string reason;
    bool operator==(const Goodbye&) const = default;
};

struct NackPair {
    std::uint16_t packet_id = 0;
    std::uint16_t lost_bitmask = 0;  // bit i: packet_id + 1 + i is lost too
    bool operator==(const NackPair&) const = default;
};

// RFC 4585 generic NACK.
struct GenericNack {
    std::uint32_t sender_ssrc = 0;
    std::uint32_t media_ssrc = 0;
    std::vector<NackPair> pairs;

    std::vector<std::uint16_t> lost_sequence_numbers() const;
    // Pairs covering `lost`, which is sorted in sequence order.
    static std::vector<NackPair> pairs_for(std::span<const std::uint16_t> lost);
    bool operator==(const GenericNack&) const = default;
};

struct PictureLossIndication {
    std::uint32_t sender_ssrc = 0;
    std::uint32_t media_ssrc = 0;
    bool operator==(const PictureLossIndication&) const = default;
};

struct FirEntry {
    std::uint32_t ssrc = 0;
    std::uint8_t sequence_number = 0;
    bool operator==(const FirEntry&) const = default;
};
struct FullIntraRequest {
    std::uint32_t sender_ssrc = 0;
    std::uint32_t media_ssrc = 0;
    std::vector<FirEntry> entries;
    bool operator==(const FullIntraRequest&) const = default;
};

enum class PacketStatus : std::uint8_t { NotReceived = 0, SmallDelta = 1, LargeDelta = 2 };

// Transport-wide congestion control feedback (draft-holmer-rmcat-transport-wide-cc-extensions-01).
struct TransportLayerCc {
    std::uint32_t sender_ssrc = 0;
    std::uint32_t media_ssrc = 0;
    std::uint16_t base_sequence_number = 0;
    std::uint32_t reference_time = 0;  // 24 bits, multiples of 64 ms
    std::uint8_t feedback_count = 0;
    std::vector<PacketStatus> statuses;  // one per packet from the base sequence number on
    std::vector<std::int32_t> deltas;    // one per received packet, in 250 microsecond units
    bool operator==(const TransportLayerCc&) const = default;
};

// A packet of a type this layer does not model, kept whole (header included).
struct UnknownRtcp {
    std::uint8_t packet_type = 0;
    std::uint8_t count = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const UnknownRtcp&) const = default;
};

using RtcpPacket = std::variant<SenderReport, ReceiverReport, SourceDescription, Goodbye, GenericNack,
                                PictureLossIndication, FullIntraRequest, TransportLayerCc, UnknownRtcp>;
using RtcpCompound = std::vector<RtcpPacket>;

Result<RtcpCompound> parse_rtcp(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> serialize(const RtcpCompound& compound);
Result<void> serialize_into(const RtcpPacket& packet, std::vector<std::uint8_t>& out);

}  // namespace quillmarsh::rtc::rtp
