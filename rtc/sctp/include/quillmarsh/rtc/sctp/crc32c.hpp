#pragma once

#include <cstdint>
#include <span>

namespace quillmarsh::rtc::sctp {

// CRC32c (Castagnoli), as SCTP's checksum uses it: the value to write into the common header.
std::uint32_t crc32c(std::span<const std::uint8_t> data);

}  // namespace quillmarsh::rtc::sctp
