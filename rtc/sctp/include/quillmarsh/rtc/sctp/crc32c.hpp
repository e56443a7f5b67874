#pragma once

#include <cstdint>
#include <span>

namespace quillmarsh::rtc::sctp {

// CRC32c (Castagnoli), as SCTP's checksum uses it: the value to write into the common header.
std::uint32_t crc32c(std::span<const std::uint8_t> data);

// The same computed piecewise: start with kCrc32cInitial, extend with each part, finish with crc32c_finish.
inline constexpr std::uint32_t kCrc32cInitial = 0xFFFFFFFFu;
std::uint32_t crc32c_extend(std::uint32_t state, std::span<const std::uint8_t> data);
inline std::uint32_t crc32c_finish(std::uint32_t state) { return ~state; }

}  // namespace quillmarsh::rtc::sctp
