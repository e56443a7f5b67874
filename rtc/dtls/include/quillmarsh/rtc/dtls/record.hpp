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

// RFC 7983 demultiplexing: the first byte of a DTLS datagram is 20 to 63.
bool looks_like_dtls(std::span<const std::uint8_t> datagram);

}  // namespace quillmarsh::rtc::dtls
