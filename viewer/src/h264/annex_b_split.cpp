#include "h264/annex_b_split.hpp"

#include "h264/slice_start.hpp"

namespace quillmarsh::viewer::h264 {
namespace {

// Offsets just behind each 00 00 01.
std::vector<std::size_t> unit_starts(std::span<const std::uint8_t> s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    return starts;
}

bool opens_access_unit(const NalUnitBytes& nal) {
    const std::uint8_t t = nal[0] & 0x1F;
    return t == 7 || t == 9 || begins_picture(nal, false);
}

}  // namespace

std::vector<std::vector<NalUnitBytes>> split_annex_b(std::span<const std::uint8_t> s) {
    const auto starts = unit_starts(s);
    std::vector<std::vector<NalUnitBytes>> out;
    std::vector<NalUnitBytes> current;
    bool current_has_slice = false;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = s.size();
        if (k + 1 < starts.size()) {
            end = starts[k + 1] - 3;
            while (end > starts[k] && s[end - 1] == 0) --end;
        }
        if (end <= starts[k]) continue;
        NalUnitBytes nal(s.begin() + static_cast<std::ptrdiff_t>(starts[k]), s.begin() + static_cast<std::ptrdiff_t>(end));
        if (current_has_slice && opens_access_unit(nal)) {
            out.push_back(std::move(current));
            current.clear();
            current_has_slice = false;
        }
        current_has_slice = current_has_slice || is_slice(nal, false);
        current.push_back(std::move(nal));
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace quillmarsh::viewer::h264
