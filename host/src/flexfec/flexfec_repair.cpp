#include "flexfec/flexfec_repair.hpp"

#include <algorithm>
#include <cstring>

namespace quillmarsh::host::flexfec {
namespace {

constexpr std::size_t kRtpHeaderSize = 12;

using Lane = std::uint64_t __attribute__((vector_size(16)));

// dst ^= src a 16-byte lane at a time, four lanes per turn; the last few bytes one by one.
void xor_into(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Lane a[4], b[4];
        std::memcpy(a, dst + i, 64);
        std::memcpy(b, src + i, 64);
        for (int l = 0; l < 4; ++l) a[l] ^= b[l];
        std::memcpy(dst + i, a, 64);
    }
    for (; i + 16 <= n; i += 16) {
        Lane a, b;
        std::memcpy(&a, dst + i, 16);
        std::memcpy(&b, src + i, 16);
        a ^= b;
        std::memcpy(dst + i, &a, 16);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

// The mask bit of an offset, counted from the first byte's top bit; each mask block starts with its k-bit.
std::size_t mask_bit(std::size_t offset) {
    if (offset <= 14) return offset + 1;
    if (offset <= 45) return offset + 2;
    return offset + 3;
}

}  // namespace

std::size_t repair_count(std::size_t packets, std::uint8_t share) {
    return std::min(packets, (packets * share + 99) / 100);
}

Result<std::size_t> mask_size(std::size_t largest) {
    if (largest <= 14) return 2;
    if (largest <= 45) return 6;
    if (largest <= 108) return 14;
    return fail("FlexFEC-03 masks cover 109 packets");
}

Result<std::vector<std::uint8_t>> build_repair_payload(std::span<const std::vector<std::uint8_t>> block, std::size_t k,
                                                       std::size_t r, std::uint32_t ssrc, std::uint16_t sn_base) {
    const std::size_t n = block.size();
    std::size_t largest = k, longest = 0;
    for (std::size_t i = k; i < n; i += r) {
        largest = i;
        longest = std::max(longest, block[i].size() - kRtpHeaderSize);
    }
    auto mask = mask_size(largest);
    if (!mask) return fail(std::move(mask.error()));
    const std::size_t payload_at = kRepairHeaderSize + *mask;
    std::vector<std::uint8_t> out(payload_at + longest, 0);
    std::uint16_t length_recovery = 0;
    for (std::size_t i = k; i < n; i += r) {
        const auto& packet = block[i];
        out[0] ^= packet[0];
        out[1] ^= packet[1];
        length_recovery ^= static_cast<std::uint16_t>(packet.size() - kRtpHeaderSize);
        xor_into(out.data() + 4, packet.data() + 4, 4);
        xor_into(out.data() + payload_at, packet.data() + kRtpHeaderSize, packet.size() - kRtpHeaderSize);
        const std::size_t bit = mask_bit(i);
        out[kRepairHeaderSize + bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
    out[0] &= 0x3F;  // R = 0, F = 0: the flexible mask
    out[2] = static_cast<std::uint8_t>(length_recovery >> 8);
    out[3] = static_cast<std::uint8_t>(length_recovery);
    out[8] = 1;  // SSRCCount
    out[12] = static_cast<std::uint8_t>(ssrc >> 24);
    out[13] = static_cast<std::uint8_t>(ssrc >> 16);
    out[14] = static_cast<std::uint8_t>(ssrc >> 8);
    out[15] = static_cast<std::uint8_t>(ssrc);
    out[16] = static_cast<std::uint8_t>(sn_base >> 8);
    out[17] = static_cast<std::uint8_t>(sn_base);
    // The k-bit is set in the last mask block used: bit 0, 16 or 48.
    const std::size_t last_k_bit = *mask == 2 ? 0 : (*mask == 6 ? 16 : 48);
    out[kRepairHeaderSize + last_k_bit / 8] |= 0x80;
    return out;
}

}  // namespace quillmarsh::host::flexfec
