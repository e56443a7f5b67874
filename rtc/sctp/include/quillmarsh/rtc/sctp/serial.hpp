#pragma once

#include <cstdint>

namespace quillmarsh::rtc::sctp {

// Serial number arithmetic (RFC 1982): a is before b when b - a, modulo 2^N, is below 2^(N-1);
// a distance of exactly 2^(N-1) is neither before nor after.
inline bool tsn_before(std::uint32_t a, std::uint32_t b) {
    return a != b && static_cast<std::uint32_t>(b - a) < 0x80000000u;
}
inline bool tsn_after(std::uint32_t a, std::uint32_t b) { return tsn_before(b, a); }
inline bool ssn_before(std::uint16_t a, std::uint16_t b) {
    return a != b && static_cast<std::uint16_t>(b - a) < 0x8000u;
}

struct TsnLess {
    bool operator()(std::uint32_t a, std::uint32_t b) const { return tsn_before(a, b); }
};
struct SsnLess {
    bool operator()(std::uint16_t a, std::uint16_t b) const { return ssn_before(a, b); }
};

}  // namespace quillmarsh::rtc::sctp
