#include "nal_packing.hpp"

#include <algorithm>

namespace quillmarsh::rtc::rtp {
namespace {

void fragment(NalUnit nal, std::size_t max_size, const NalPacking& packing, std::vector<Payload>& out) {
    const Payload prefix = packing.fragment_prefix(nal);
    const std::uint8_t type = packing.type(nal);
    auto rest = nal.subspan(packing.header_size);
    const std::size_t room = max_size - prefix.size() - 1;
    for (std::size_t at = 0; at < rest.size(); at += room) {
        const std::size_t n = std::min(room, rest.size() - at);
        std::uint8_t header = type;
        if (at == 0) header |= 0x80;
        if (at + n == rest.size()) header |= 0x40;
        Payload p = prefix;
        p.push_back(header);
        p.insert(p.end(), rest.begin() + at, rest.begin() + at + n);
        out.push_back(std::move(p));
    }
}

}  // namespace

std::vector<Payload> pack_nal_units(std::span<const NalUnit> nals, std::size_t max_size, const NalPacking& packing) {
    std::vector<Payload> out;
    std::size_t i = 0;
    while (i < nals.size()) {
        std::size_t size = packing.header_size, j = i;
        while (j < nals.size() && size + 2 + nals[j].size() <= max_size) size += 2 + nals[j++].size();
        if (j - i >= 2) {
            Payload p = packing.aggregation_header(nals.subspan(i, j - i));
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
            fragment(nals[i], max_size, packing, out);
            ++i;
        }
    }
    return out;
}

}  // namespace quillmarsh::rtc::rtp
