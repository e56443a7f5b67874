#include "quillmarsh/rtc/ice/overlay_candidate.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::rtc::ice {
namespace {

std::vector<std::string_view> split_at_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) return fields;
        start = space + 1;
    }
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool overlay_address(std::string_view text) {
    auto address = net::IpAddress::parse(text);
    if (!address) return false;
    const std::uint8_t* b = address->data();
    if (address->is_v4()) return b[0] == 100 && (b[1] & 0xC0) == 64;
    return b[0] == 0xfd && b[1] == 0x7a && b[2] == 0x11 && b[3] == 0x5c && b[4] == 0xa1 && b[5] == 0xe0;
}

bool is_host_type(const std::vector<std::string_view>& fields) {
    auto typ = std::find(fields.begin(), fields.end(), "typ");
    return typ != fields.end() && typ + 1 != fields.end() && typ[1] == "host";
}

}  // namespace

std::string demote_overlay_candidate(std::string_view line) {
    auto fields = split_at_spaces(line);
    if (fields.size() < 5) return std::string(line);
    auto component = read_u32(fields[1]);
    auto priority = read_u32(fields[3]);
    if (!component || !priority || !overlay_address(fields[4]) || !is_host_type(fields)) return std::string(line);
    const std::uint32_t low = *component > 256 ? 0 : 256 - *component;
    const std::string demoted = std::to_string((*priority & 0xFF000000u) + 256 + low);
    std::string result;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) result += ' ';
        result += i == 3 ? std::string_view(demoted) : fields[i];
    }
    return result;
}

}  // namespace quillmarsh::rtc::ice
