#include "allow_list.hpp"

#include <algorithm>
#include <cstdint>

#include "install_location.hpp"
#include "protected_path.hpp"
#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::priority {
namespace {

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Unicode White_Space, as UTF-8 sequences.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::string_view trim(std::string_view text) {
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (auto space : kWhiteSpace) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> parse_allowed_hosts(std::string_view bytes) {
    std::vector<std::string> entries;
    if (!valid_utf8(bytes)) return entries;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        if (!line.empty()) entries.emplace_back(line);
    }
    return entries;
}

std::vector<std::string> read_allowed_hosts() {
    auto installed = installed_exe_path();
    if (!installed) return {};
    const auto hosts = installed->parent_path() / kHostsFileName;
    if (!protected_from_other_users(hosts)) return {};
    auto bytes = read_file(hosts);
    if (!bytes) return {};
    return parse_allowed_hosts(*bytes);
}

bool paths_equal(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

bool host_admitted(const std::filesystem::path& image) {
    const auto entries = read_allowed_hosts();
    const std::string text = image.string();
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) { return paths_equal(entry, text); });
    return listed && protected_from_other_users(image);
}

std::string format_allowed_hosts(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) text += entry + "\r\n";
    return text;
}

}  // namespace quillmarsh::priority
