#include "quillmarsh/rtc/rtp/payloader.hpp"

#include <algorithm>

#include "annex_b_units.hpp"
#include "nal_packing.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kStapA = 24, kFuA = 28;

const NalPacking kH264{
    .header_size = 1,
    .type = [](NalUnit nal) { return static_cast<std::uint8_t>(nal[0] & 0x1F); },
    .aggregation_header =
        [](std::span<const NalUnit> run) {
            std::uint8_t nri = 0, forbidden = 0;
            for (NalUnit nal : run) {
                nri = std::max<std::uint8_t>(nri, nal[0] & 0x60);
                forbidden |= nal[0] & 0x80;
            }
            return Payload{static_cast<std::uint8_t>(forbidden | nri | kStapA)};
        },
    .fragment_prefix = [](NalUnit nal) { return Payload{static_cast<std::uint8_t>((nal[0] & 0xE0) | kFuA)}; },
};

}  // namespace

Result<std::vector<Payload>> H264Payloader::payload(std::size_t max_size, std::span<const std::uint8_t> frame) {
    if (max_size < 3) return fail("an H.264 payload needs room for at least three bytes");
    const auto nals = split_annex_b(frame);
    return pack_nal_units(nals, max_size, kH264);
}

Result<std::vector<std::uint8_t>> H264Depacketizer::depacketize(std::span<const std::uint8_t> p) {
    return annex_b_units(reader_, p, "H.264");
}

}  // namespace quillmarsh::rtc::rtp
