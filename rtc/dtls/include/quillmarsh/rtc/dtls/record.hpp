#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillmarsh::rtc::dtls {

enum class ContentType : std::uint8_t {
    ChangeCipherSpec = 20,
    Alert = 21,
    Handshake = 22,
    ApplicationData = 23,
};

struct RecordHeader {
    std::uint8_t content_type = 0;
    std::uint16_t version = 0;
    std::uint16_t epoch = 0;
    std::uint64_t sequence = 0;  // 48 bits on the wire
    std::uint16_t length = 0;
};

inline constexpr std::size_t kRecordHeaderSize = 13;

// The record headers of one datagram; nullopt when a record runs past the end.
std::optional<std::vector<RecordHeader>> parse_records(std::span<const std::uint8_t> datagram);

// RFC 5246 6.2.3: no protected record is longer than 2^14 + 2048 bytes.
inline constexpr std::size_t kMaxRecordLength = 16384 + 2048;

// The records of a datagram a receiver keeps. Invalid records are discarded one by one (RFC 6347
// 4.1.2.7): a protected one (epoch above 0) shorter than `least_protected`, the cipher's overhead, or
// longer than kMaxRecordLength. nullopt when a record runs past the end.
struct KeptRecords {
    std::vector<RecordHeader> headers;
    bool discarded_any = false;
    std::vector<std::uint8_t> rebuilt;  // the kept records' bytes, when any was discarded
};
std::optional<KeptRecords> keep_valid_records(std::span<const std::uint8_t> datagram, std::size_t least_protected);

// RFC 7983 demultiplexing: the first byte of a DTLS datagram is 20 to 63.
bool looks_like_dtls(std::span<const std::uint8_t> datagram);

}  // namespace quillmarsh::rtc::dtls
