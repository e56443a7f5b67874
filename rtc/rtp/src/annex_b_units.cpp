#include "annex_b_units.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

void append_unit(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit) {
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace

Result<std::vector<std::uint8_t>> annex_b_units(NalUnitReader& reader, std::span<const std::uint8_t> p,
                                                std::string_view codec) {
    std::vector<NalPlace> places;
    std::vector<std::uint8_t> out;
    switch (reader.read(p, places)) {
        case NalRead::Units:
            for (const auto& place : places) append_unit(out, p.subspan(place.offset, place.size));
            return out;
        case NalRead::FragmentDone: {
            const auto unit = reader.take_fragment();
            append_unit(out, unit);
            return out;
        }
        case NalRead::FragmentPending:
        case NalRead::OrphanFragment:  // the start was lost: nothing until the next start
            return out;
        case NalRead::Unsupported:
            return fail(fmt::format("{} packets of this type are not supported", codec));
        case NalRead::Short:
            return fail(fmt::format("the {} payload is shorter than its header", codec));
        case NalRead::Damaged:
            return fail(fmt::format("an {} aggregation unit runs past the payload", codec));
    }
    return out;
}

}  // namespace quillmarsh::rtc::rtp
