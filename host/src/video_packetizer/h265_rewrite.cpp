#include "video_packetizer/video_packetizer.hpp"

namespace quillmarsh::host::video_packetizer {
namespace {

// Where each three-byte start code 00 00 01 begins.
std::vector<std::size_t> start_codes(std::span<const std::uint8_t> data) {
    std::vector<std::size_t> found;
    std::size_t i = 2;
    while (i < data.size()) {
        if (data[i] == 0) {
            i += 1;
        } else if (data[i] == 1 && data[i - 1] == 0 && data[i - 2] == 0) {
            found.push_back(i - 2);
            i += 3;
        } else {
            i += 3;
        }
    }
    return found;
}

void append_unit(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit) {
    while (!unit.empty() && unit.back() == 0) unit = unit.first(unit.size() - 1);
    if (unit.empty()) return;
    static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace

std::vector<std::uint8_t> rewrite_h265_access_unit(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 16);
    const std::vector<std::size_t> codes = start_codes(data);
    if (codes.empty()) {
        append_unit(out, data);
        return out;
    }
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::size_t begin = codes[k] + 3;
        const std::size_t end = k + 1 < codes.size() ? codes[k + 1] : data.size();
        if (begin < end) append_unit(out, data.subspan(begin, end - begin));
    }
    return out;
}

}  // namespace quillmarsh::host::video_packetizer
