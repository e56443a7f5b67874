#include "quillmarsh/rtc/rtp/nal_unit_reader.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kStapA = 24, kFuA = 28;
constexpr std::uint8_t kH265Aggregation = 48, kH265Fragmentation = 49;

std::uint8_t h264_type(std::span<const std::uint8_t> p) { return p[0] & 0x1F; }
std::uint8_t h265_type(std::span<const std::uint8_t> p) { return (p[0] >> 1) & 0x3F; }

}  // namespace

NalRead NalUnitReader::read(std::span<const std::uint8_t> p, std::vector<NalPlace>& places) {
    if (codec_ == NalCodec::H264) {
        if (p.empty()) return NalRead::Short;
        const std::uint8_t t = h264_type(p);
        if (t >= 1 && t <= 23) {
            places.push_back({0, p.size()});
            return NalRead::Units;
        }
        if (t == kStapA) return p.size() < 3 ? NalRead::Short : read_aggregation(p, 1, places);
        if (t == kFuA) {
            if (p.size() < 2) return NalRead::Short;
            const std::uint8_t f = p[1];
            const std::uint8_t header[1] = {static_cast<std::uint8_t>((p[0] & 0xE0) | (f & 0x1F))};
            return read_fragment(p, 2, f & 0x80, f & 0x40, header);
        }
        return NalRead::Unsupported;
    }
    if (p.size() < 2) return NalRead::Short;
    const std::uint8_t t = h265_type(p);
    if (t <= 47) {
        places.push_back({0, p.size()});
        return NalRead::Units;
    }
    if (t == kH265Aggregation) return p.size() < 4 ? NalRead::Short : read_aggregation(p, 2, places);
    if (t == kH265Fragmentation) {
        if (p.size() < 3) return NalRead::Short;
        const std::uint8_t f = p[2];
        const std::uint8_t header[2] = {static_cast<std::uint8_t>((p[0] & 0x81) | (f & 0x3F) << 1), p[1]};
        return read_fragment(p, 3, f & 0x80, f & 0x40, header);
    }
    return NalRead::Unsupported;
}

NalRead NalUnitReader::read_aggregation(std::span<const std::uint8_t> p, std::size_t o, std::vector<NalPlace>& places) {
    while (o + 2 <= p.size()) {
        const std::size_t s = std::size_t{p[o]} << 8 | p[o + 1];
        if (s == 0 || o + 2 + s > p.size()) return NalRead::Damaged;
        places.push_back({o + 2, s});
        o += 2 + s;
    }
    return NalRead::Units;
}

NalRead NalUnitReader::read_fragment(std::span<const std::uint8_t> p, std::size_t header, bool start, bool end,
                                     std::span<const std::uint8_t> unit_header) {
    if (start) {
        fragment_.clear();
        fragment_.reserve(8 * p.size());
        fragment_.insert(fragment_.end(), unit_header.begin(), unit_header.end());
        in_progress_ = true;
    } else if (!in_progress_) {
        return NalRead::OrphanFragment;
    }
    fragment_.insert(fragment_.end(), p.begin() + static_cast<std::ptrdiff_t>(header), p.end());
    if (!end) return NalRead::FragmentPending;
    in_progress_ = false;
    return NalRead::FragmentDone;
}

std::vector<std::uint8_t> NalUnitReader::take_fragment() {
    std::vector<std::uint8_t> out = std::move(fragment_);
    fragment_.clear();
    in_progress_ = false;
    return out;
}

bool payload_begins_nal_unit(std::span<const std::uint8_t> p, NalCodec codec) {
    if (p.empty()) return false;
    if (codec == NalCodec::H264) {
        const std::uint8_t t = h264_type(p);
        return (t >= 1 && t <= 24) || (t == kFuA && p.size() >= 2 && (p[1] & 0x80));
    }
    const std::uint8_t t = h265_type(p);
    return t <= kH265Aggregation || (t == kH265Fragmentation && p.size() >= 3 && (p[2] & 0x80));
}

}  // namespace quillmarsh::rtc::rtp
