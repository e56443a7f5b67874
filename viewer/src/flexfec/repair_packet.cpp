#include "flexfec/repair_packet.hpp"

namespace quillmarsh::viewer::flexfec {
namespace {

struct MaskPart {
    std::size_t k_bit;  // bit position of the part's K bit from the top of byte 18
    std::size_t bits;
    std::size_t end;  // header length when this part's K bit is set
};
constexpr MaskPart kParts[] = {{0, 15, 20}, {16, 31, 24}, {48, 63, 32}};

}  // namespace

std::optional<RepairPacket> parse_repair_packet(std::span<const std::uint8_t> p) {
    if (p.size() < 20 || p[0] >= 64 || p[8] != 1) return std::nullopt;
    RepairPacket r;
    r.protected_ssrc = std::uint32_t{p[12]} << 24 | std::uint32_t{p[13]} << 16 | std::uint32_t{p[14]} << 8 | p[15];
    const std::uint16_t base = static_cast<std::uint16_t>(p[16] << 8 | p[17]);
    auto bit = [&](std::size_t position) { return (p[18 + position / 8] >> (7 - position % 8)) & 1; };
    std::size_t index = 0;
    std::optional<std::size_t> header_end;
    for (const MaskPart& part : kParts) {
        if (p.size() < part.end) return std::nullopt;
        for (std::size_t i = 0; i < part.bits; ++i, ++index) {
            if (bit(part.k_bit + 1 + i)) r.protected_seqs.push_back(static_cast<std::uint16_t>(base + index));
        }
        if (bit(part.k_bit)) {
            header_end = part.end;
            break;
        }
    }
    if (!header_end || r.protected_seqs.empty()) return std::nullopt;
    std::copy(p.begin(), p.begin() + 8, r.header.begin());
    r.payload.assign(p.begin() + static_cast<std::ptrdiff_t>(*header_end), p.end());
    return r;
}

}  // namespace quillmarsh::viewer::flexfec
