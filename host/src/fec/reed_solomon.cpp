#include "fec/reed_solomon.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fec/gf256.hpp"
#include "fec/simd_encode.hpp"

namespace quillmarsh::host::fec {

std::uint8_t cauchy_coefficient(std::size_t d, std::size_t i, std::size_t j) {
    return gf_inv(build_gf256_tables(), static_cast<std::uint8_t>((d + i) ^ j));
}

void encode_scalar(std::span<const std::span<const std::uint8_t>> data, std::span<Shard> parity) {
    const auto& t = build_gf256_tables();
    const std::size_t d = data.size();
    for (std::size_t i = 0; i < parity.size(); ++i) {
        auto* out = parity[i].data();
        for (std::size_t j = 0; j < d; ++j) {
            const std::uint8_t c = cauchy_coefficient(d, i, j);
            if (c == 0) continue;
            const unsigned log_c = t.log[c];
            const auto shard = data[j];
            const std::size_t n = std::min(shard.size(), parity[i].size());
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint8_t b = shard[k];
                if (b != 0) out[k] ^= t.exp[t.log[b] + log_c];
            }
        }
    }
}

Result<std::vector<Shard>> encode(std::span<const std::span<const std::uint8_t>> data, std::size_t m) {
    const std::size_t d = data.size();
    if (d < 1 || d + m > kMaxShards) return fail(fmt::format("invalid Reed-Solomon block {}+{}", d, m));
    std::size_t length = 0;
    bool equal = true;
    for (const auto& s : data) {
        equal = equal && (s.size() == data.front().size());
        length = std::max(length, s.size());
    }
    std::vector<Shard> parity(m, Shard(length, 0));
    if (m == 0) return parity;
    if (!(equal && simd_encode(data, parity))) encode_scalar(data, parity);
    return parity;
}

Result<std::vector<Shard>> encode(std::span<const Shard> data, std::size_t m) {
    std::vector<std::span<const std::uint8_t>> views(data.begin(), data.end());
    return encode(std::span<const std::span<const std::uint8_t>>(views), m);
}

}  // namespace quillmarsh::host::fec
