#pragma once

// XOR recovery of one packet; a template so the receiver's cache lookup inlines.

#include <algorithm>

namespace quillmarsh::viewer::flexfec {

template <class Lookup>
std::optional<std::vector<std::uint8_t>> rebuild_packet(const RepairPacket& repair, std::uint16_t missing,
                                                        Lookup&& cached) {
    std::array<std::uint8_t, 8> h = repair.header;
    std::vector<std::uint8_t> body = repair.payload;
    for (std::uint16_t seq : repair.protected_seqs) {
        if (seq == missing) continue;
        const std::vector<std::uint8_t>* packet = cached(seq);
        if (packet == nullptr || packet->size() < 12) return std::nullopt;
        const auto& p = *packet;
        const std::size_t length = p.size() - 12;
        h[0] ^= p[0];
        h[1] ^= p[1];
        h[2] ^= static_cast<std::uint8_t>(length >> 8);
        h[3] ^= static_cast<std::uint8_t>(length);
        for (int i = 4; i < 8; ++i) h[i] ^= p[i];
        const std::size_t n = std::min(length, body.size());
        for (std::size_t i = 0; i < n; ++i) body[i] ^= p[12 + i];
    }
    const std::size_t recovered = std::size_t{h[2]} << 8 | h[3];
    if (body.size() < recovered) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(recovered + 12);
    const std::uint32_t ssrc = repair.protected_ssrc;
    out.insert(out.end(), {static_cast<std::uint8_t>((h[0] & 0x3F) | 0x80), h[1], static_cast<std::uint8_t>(missing >> 8),
                           static_cast<std::uint8_t>(missing), h[4], h[5], h[6], h[7],
                           static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                           static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)});
    out.insert(out.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(recovered));
    return out;
}

}  // namespace quillmarsh::viewer::flexfec
