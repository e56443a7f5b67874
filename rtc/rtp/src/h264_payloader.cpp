#include "quillmarsh/rtc/rtp/payloader.hpp"

#include <algorithm>

#include "nal_packing.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kStapA = 24, kFuA = 28;
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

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
    if (p.empty()) return fail("the H.264 payload is empty");
    std::vector<std::uint8_t> out;
    const std::uint8_t type = p[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        out.assign(std::begin(kStartCode), std::end(kStartCode));
        out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    if (type == kStapA) {
        std::size_t at = 1;
        while (at < p.size()) {
            if (at + 2 > p.size()) return fail("the STAP-A size field is cut short");
            const std::size_t n = std::size_t{p[at]} << 8 | p[at + 1];
            at += 2;
            if (n == 0 || at + n > p.size()) return fail("a STAP-A unit runs past the payload");
            out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
            out.insert(out.end(), p.begin() + at, p.begin() + at + n);
            at += n;
        }
        return out;
    }
    if (type == kFuA) {
        if (p.size() < 2) return fail("the FU-A header is cut short");
        const bool start = p[1] & 0x80, end = p[1] & 0x40;
        if (start) {
            fragment_.assign(std::begin(kStartCode), std::end(kStartCode));
            fragment_.push_back(static_cast<std::uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
        } else if (fragment_.empty()) {
            return out;  // the start was lost: nothing can be rebuilt until the next start
        }
        fragment_.insert(fragment_.end(), p.begin() + 2, p.end());
        if (end) {
            out = std::move(fragment_);
            fragment_.clear();
        }
        return out;
    }
    return fail(fmt::format("H.264 packets of NAL unit type {} are not supported", type));
}

}  // namespace quillmarsh::rtc::rtp
