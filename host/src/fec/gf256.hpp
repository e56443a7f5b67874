#pragma once

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1 with generator 2: the field of the shard code.

#include <array>
#include <cstdint>

namespace quillmarsh::host::fec {

struct Gf256Tables {
    // exp[k] = 2^(k mod 255) for k < 512, so log[a] + log[b] indexes it without a reduction.
    std::array<std::uint8_t, 512> exp{};
    std::array<std::uint8_t, 256> log{};  // log[0] is never used
};

// Fills the tables once per process; later calls return the same tables.
const Gf256Tables& build_gf256_tables();

inline std::uint8_t gf_mul(const Gf256Tables& t, std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return t.exp[t.log[a] + t.log[b]];
}

// x must not be 0.
inline std::uint8_t gf_inv(const Gf256Tables& t, std::uint8_t x) { return t.exp[255 - t.log[x]]; }

}  // namespace quillmarsh::host::fec
