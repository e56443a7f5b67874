#include "quillmarsh/rtc/rtp/payloader.hpp"

#include <algorithm>

#include "annex_b_units.hpp"
#include "nal_packing.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kAggregation = 48, kFragmentation = 49;

std::uint8_t nal_type(std::span<const std::uint8_t> nal) { return (nal[0] >> 1) & 0x3F; }

const NalPacking kH265{
    .header_size = 2,
    .type = nal_type,
    // The aggregation header takes the lowest layer id and temporal id of its units.
    .aggregation_header =
        [](std::span<const NalUnit> run) {
            std::uint8_t forbidden = 0, layer = 63, tid = 7;
            for (NalUnit nal : run) {
                forbidden |= nal[0] & 0x80;
                layer = std::min<std::uint8_t>(layer, static_cast<std::uint8_t>((nal[0] & 1) << 5 | nal[1] >> 3));
                tid = std::min<std::uint8_t>(tid, nal[1] & 7);
            }
            return Payload{static_cast<std::uint8_t>(forbidden | kAggregation << 1 | layer >> 5),
                           static_cast<std::uint8_t>((layer & 0x1F) << 3 | tid)};
        },
    .fragment_prefix =
        [](NalUnit nal) {
            return Payload{static_cast<std::uint8_t>((nal[0] & 0x81) | kFragmentation << 1), nal[1]};
        },
};

}  // namespace

Result<std::vector<Payload>> H265Payloader::payload(std::size_t max_size, std::span<const std::uint8_t> frame) {
    if (max_size < 4) return fail("an H.265 payload needs room for at least four bytes");
    std::vector<NalUnit> nals;
    for (auto nal : split_annex_b(frame)) {
        if (nal.size() < 2) return fail("an H.265 NAL unit is shorter than its header");
        nals.push_back(nal);
    }
    return pack_nal_units(nals, max_size, kH265);
}

Result<std::vector<std::uint8_t>> H265Depacketizer::depacketize(std::span<const std::uint8_t> p) {
    return annex_b_units(reader_, p, "H.265");
}

}  // namespace quillmarsh::rtc::rtp
