#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kAggregation = 48, kFragmentation = 49;
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

std::uint8_t nal_type(std::span<const std::uint8_t> nal) { return (nal[0] >> 1) & 0x3F; }

void fragment(std::span<const std::uint8_t> nal, std::size_t max_size, std::vector<Payload>& out) {
    const std::uint8_t h0 = static_cast<std::uint8_t>((nal[0] & 0x81) | kFragmentation << 1);
    const std::uint8_t h1 = nal[1];
    const std::uint8_t type = nal_type(nal);
    auto rest = nal.subspan(2);
    const std::size_t room = max_size - 3;
    for (std::size_t at = 0; at < rest.size(); at += room) {
        const std::size_t n = std::min(room, rest.size() - at);
        std::uint8_t header = type;
        if (at == 0) header |= 0x80;
        if (at + n == rest.size()) header |= 0x40;
        Payload p{h0, h1, header};
        p.insert(p.end(), rest.begin() + at, rest.begin() + at + n);
        out.push_back(std::move(p));
    }
}

}  // namespace

Result<std::vector<Payload>> H265Payloader::payload(std::size_t max_size, std::span<const std::uint8_t> frame) {
    if (max_size < 4) return fail("an H.265 payload needs room for at least four bytes");
    std::vector<Payload> out;
    std::vector<std::span<const std::uint8_t>> nals;
    for (auto nal : split_annex_b(frame)) {
        if (nal.size() < 2) return fail("an H.265 NAL unit is shorter than its header");
        nals.push_back(nal);
    }
    std::size_t i = 0;
    while (i < nals.size()) {
        std::size_t size = 2, j = i;
        while (j < nals.size() && size + 2 + nals[j].size() <= max_size) size += 2 + nals[j++].size();
        if (j - i >= 2) {
            // The aggregation header takes the lowest layer id and temporal id of its units.
            std::uint8_t forbidden = 0, layer = 63, tid = 7;
            for (std::size_t k = i; k < j; ++k) {
                forbidden |= nals[k][0] & 0x80;
                layer = std::min<std::uint8_t>(layer, static_cast<std::uint8_t>((nals[k][0] & 1) << 5 | nals[k][1] >> 3));
                tid = std::min<std::uint8_t>(tid, nals[k][1] & 7);
            }
            Payload p{static_cast<std::uint8_t>(forbidden | kAggregation << 1 | layer >> 5),
                      static_cast<std::uint8_t>((layer & 0x1F) << 3 | tid)};
            for (std::size_t k = i; k < j; ++k) {
                p.push_back(static_cast<std::uint8_t>(nals[k].size() >> 8));
                p.push_back(static_cast<std::uint8_t>(nals[k].size()));
                p.insert(p.end(), nals[k].begin(), nals[k].end());
            }
            out.push_back(std::move(p));
            i = j;
        } else if (nals[i].size() <= max_size) {
            out.emplace_back(nals[i].begin(), nals[i].end());
            ++i;
        } else {
            fragment(nals[i], max_size, out);
            ++i;
        }
    }
    return out;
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
