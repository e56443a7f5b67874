#include "quillmarsh/rtc/rtp/rtp_packet.hpp"

#include <algorithm>

#include "byte_io.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

using namespace detail;

Result<std::vector<HeaderExtension>> parse_elements(std::uint16_t profile, std::span<const std::uint8_t> block) {
    std::vector<HeaderExtension> out;
    const bool one_byte = profile == kOneByteProfile;
    std::size_t at = 0;
    while (at < block.size()) {
        // Padding between elements; a one-byte element of id 0 is padding too, its length ignored.
        if (block[at] == 0 || (one_byte && block[at] >> 4 == 0)) {
            ++at;
            continue;
        }
        std::uint8_t id;
        std::size_t length;
        if (one_byte) {
            id = block[at] >> 4;
            length = (block[at] & 0x0F) + 1u;
            if (id == 15) break;  // reserved: stop reading the block
            at += 1;
        } else {
            if (at + 2 > block.size()) return fail("a two-byte header extension is cut short");
            id = block[at];
            length = block[at + 1];
            at += 2;
        }
        if (at + length > block.size()) return fail("a header extension runs past its block");
        out.push_back({id, {block.begin() + at, block.begin() + at + length}});
        at += length;
    }
    return out;
}

}  // namespace

Result<RtpPacket> parse_rtp(std::span<const std::uint8_t> b) {
    if (b.size() < 12) return fail("the RTP packet is shorter than its header");
    if (b[0] >> 6 != 2) return fail("the RTP version is not 2");
    RtpPacket p;
    const bool padding = b[0] & 0x20;
    const bool extension = b[0] & 0x10;
    const std::size_t csrc_count = b[0] & 0x0F;
    p.header.marker = b[1] & 0x80;
    p.header.payload_type = b[1] & 0x7F;
    p.header.sequence_number = read16(b, 2);
    p.header.timestamp = read32(b, 4);
    p.header.ssrc = read32(b, 8);
    std::size_t at = 12;
    if (b.size() < at + 4 * csrc_count) return fail("the RTP packet is shorter than its CSRC list");
    for (std::size_t i = 0; i < csrc_count; ++i, at += 4) p.header.csrcs.push_back(read32(b, at));
    if (extension) {
        if (b.size() < at + 4) return fail("the RTP packet is shorter than its extension header");
        const std::uint16_t profile = read16(b, at);
        const std::size_t length = std::size_t{read16(b, at + 2)} * 4;
        at += 4;
        if (b.size() < at + length) return fail("the RTP packet is shorter than its extension block");
        auto block = b.subspan(at, length);
        p.header.extension_profile = profile;
        if (profile == kOneByteProfile || (profile & 0xFFF0) == kTwoByteProfile) {
            if (profile != kOneByteProfile) p.header.extension_profile = kTwoByteProfile;
            auto elements = parse_elements(p.header.extension_profile, block);
            if (!elements) return fail(std::move(elements.error()));
            p.header.extensions = std::move(*elements);
        } else if (profile != 0) {
            p.header.raw_extension.assign(block.begin(), block.end());
        }
        // Profile 0 is this type's "no block": such a block carries nothing that could be written back.
        at += length;
    }
    std::size_t end = b.size();
    if (padding) {
        const std::uint8_t count = b.back();
        if (count == 0 || end - at < count) return fail("the RTP padding is larger than the packet");
        p.padding_size = count;
        end -= count;
    }
    p.payload.assign(b.begin() + at, b.begin() + end);
    return p;
}

std::optional<std::span<const std::uint8_t>> RtpPacket::extension(std::uint8_t id) const {
    for (const auto& e : header.extensions) {
        if (e.id == id) return std::span<const std::uint8_t>(e.payload);
    }
    return std::nullopt;
}

Result<void> RtpPacket::set_extension(std::uint8_t id, std::span<const std::uint8_t> payload) {
    if (id == 0) return fail("header extension id 0 is reserved");
    if (header.extension_profile != 0 && header.extension_profile != kOneByteProfile &&
        header.extension_profile != kTwoByteProfile) {
        return fail("the packet carries a header extension block of another profile");
    }
    if (payload.size() > 255) return fail("a header extension holds at most 255 bytes");
    const bool fits_one_byte = id <= 14 && !payload.empty() && payload.size() <= 16;
    if (header.extension_profile == 0) header.extension_profile = fits_one_byte ? kOneByteProfile : kTwoByteProfile;
    if (!fits_one_byte) header.extension_profile = kTwoByteProfile;
    auto it = std::ranges::find(header.extensions, id, &HeaderExtension::id);
    if (it != header.extensions.end()) {
        it->payload.assign(payload.begin(), payload.end());
    } else {
        header.extensions.push_back({id, {payload.begin(), payload.end()}});
    }
    return {};
}

void RtpPacket::remove_extension(std::uint8_t id) {
    std::erase_if(header.extensions, [id](const HeaderExtension& e) { return e.id == id; });
    if (header.extensions.empty() && header.raw_extension.empty()) header.extension_profile = 0;
}

namespace {

std::size_t elements_size(const RtpHeader& h) {
    if (h.extension_profile == 0) return 0;
    if (h.extension_profile != kOneByteProfile && h.extension_profile != kTwoByteProfile) return h.raw_extension.size();
    std::size_t size = 0;
    for (const auto& e : h.extensions) size += (h.extension_profile == kOneByteProfile ? 1 : 2) + e.payload.size();
    return (size + 3) / 4 * 4;
}

}  // namespace

std::size_t RtpPacket::size() const {
    const std::size_t extension_block = header.extension_profile ? 4 + elements_size(header) : 0;
    return 12 + 4 * header.csrcs.size() + extension_block + payload.size() + padding_size;
}

void serialize_into(const RtpPacket& p, std::vector<std::uint8_t>& out) {
    const auto& h = p.header;
    out.reserve(out.size() + p.size());
    out.push_back(static_cast<std::uint8_t>(0x80 | (p.padding_size ? 0x20 : 0) | (h.extension_profile ? 0x10 : 0) |
                                            (h.csrcs.size() & 0x0F)));
    out.push_back(static_cast<std::uint8_t>((h.marker ? 0x80 : 0) | (h.payload_type & 0x7F)));
    put16(out, h.sequence_number);
    put32(out, h.timestamp);
    put32(out, h.ssrc);
    for (std::size_t i = 0; i < std::min<std::size_t>(h.csrcs.size(), 15); ++i) put32(out, h.csrcs[i]);
    if (h.extension_profile) {
        const std::size_t block = elements_size(h);
        put16(out, h.extension_profile);
        put16(out, static_cast<std::uint16_t>(block / 4));
        const std::size_t start = out.size();
        if (h.extension_profile == kOneByteProfile) {
            for (const auto& e : h.extensions) {
                out.push_back(static_cast<std::uint8_t>(e.id << 4 | (e.payload.size() - 1)));
                out.insert(out.end(), e.payload.begin(), e.payload.end());
            }
        } else if (h.extension_profile == kTwoByteProfile) {
            for (const auto& e : h.extensions) {
                out.push_back(e.id);
                out.push_back(static_cast<std::uint8_t>(e.payload.size()));
                out.insert(out.end(), e.payload.begin(), e.payload.end());
            }
        } else {
            out.insert(out.end(), h.raw_extension.begin(), h.raw_extension.end());
        }
        out.resize(start + block, 0);
    }
    out.insert(out.end(), p.payload.begin(), p.payload.end());
    if (p.padding_size) {
        out.resize(out.size() + p.padding_size - 1, 0);
        out.push_back(p.padding_size);
    }
}

std::vector<std::uint8_t> serialize(const RtpPacket& packet) {
    std::vector<std::uint8_t> out;
    serialize_into(packet, out);
    return out;
}

bool looks_like_rtcp(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] >> 6 == 2 && bytes[1] >= 192 && bytes[1] <= 223;
}

}  // namespace quillmarsh::rtc::rtp
