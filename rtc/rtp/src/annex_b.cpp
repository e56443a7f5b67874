#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::rtc::rtp {

std::vector<std::span<const std::uint8_t>> split_annex_b(std::span<const std::uint8_t> s) {
    std::vector<std::span<const std::uint8_t>> out;
    // Position just after the next start code at or after `from`, and where that code began.
    auto next_start = [&](std::size_t from) -> std::pair<std::size_t, std::size_t> {
        for (std::size_t i = from; i + 3 <= s.size(); ++i) {
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
                const std::size_t begin = (i > from && s[i - 1] == 0) ? i - 1 : i;
                return {i + 3, begin};
            }
        }
        return {s.size(), s.size()};
    };
    auto [at, first_code] = next_start(0);
    if (first_code == s.size()) {  // no start code: the whole buffer is one NAL unit
        if (!s.empty()) out.push_back(s);
        return out;
    }
    while (at < s.size()) {
        auto [following, code] = next_start(at);
        if (code > at) out.push_back(s.subspan(at, code - at));
        at = following;
    }
    return out;
}

}  // namespace quillmarsh::rtc::rtp
