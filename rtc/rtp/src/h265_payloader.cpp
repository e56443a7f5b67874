#include "quillmarsh/rtc/rtp/payloader.hpp"

#include <algorithm>

#include "nal_packing.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kAggregation = 48, kFragmentation = 49;
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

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
    if (p.size() < 2) return fail("the H.265 payload is shorter than its header");
    std::vector<std::uint8_t> out;
    const std::uint8_t type = nal_type(p);
    if (type < kAggregation) {
        out.assign(std::begin(kStartCode), std::end(kStartCode));
        out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    if (type == kAggregation) {
        std::size_t at = 2;
        while (at < p.size()) {
            if (at + 2 > p.size()) return fail("the aggregation unit size is cut short");
            const std::size_t n = std::size_t{p[at]} << 8 | p[at + 1];
            at += 2;
            if (n < 2 || at + n > p.size()) return fail("an aggregation unit runs past the payload");
            out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
            out.insert(out.end(), p.begin() + at, p.begin() + at + n);
            at += n;
        }
        return out;
    }
    if (type == kFragmentation) {
        if (p.size() < 3) return fail("the fragmentation unit header is cut short");
        const bool start = p[2] & 0x80, end = p[2] & 0x40;
        if (start) {
            fragment_.assign(std::begin(kStartCode), std::end(kStartCode));
            fragment_.push_back(static_cast<std::uint8_t>((p[0] & 0x81) | (p[2] & 0x3F) << 1));
            fragment_.push_back(p[1]);
        } else if (fragment_.empty()) {
            return out;  // the start was lost
        }
        fragment_.insert(fragment_.end(), p.begin() + 3, p.end());
        if (end) {
            out = std::move(fragment_);
            fragment_.clear();
        }
        return out;
    }
    return fail(fmt::format("H.265 packets of type {} are not supported", type));
}

}  // namespace quillmarsh::rtc::rtp
