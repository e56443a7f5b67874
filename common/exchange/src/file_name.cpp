#include "quillmarsh/exchange/file_name.hpp"

#include <array>

#include <fmt/format.h>

namespace quillmarsh::exchange {
namespace {

constexpr std::size_t kLongestName = 180;
constexpr std::string_view kForbidden = "/\\:<>\"|?*";

constexpr std::array<std::string_view, 30> kReserved{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3", "CONIN$", "CONOUT$"};

// Decodes one UTF-8 character at `at`; none for a malformed one.
bool next_character(std::string_view text, std::size_t& at, char32_t& out) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    char32_t value = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) {
        const auto more = static_cast<unsigned char>(text[at + i]);
        if ((more & 0xC0) != 0x80) return false;
        value = (value << 6) | (more & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    at += length;
    out = value;
    return true;
}

std::string upper_cased(std::string_view text, NameCase rule) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (rule == NameCase::FullMapping && text.substr(at, 2) == "\u0131") {
            out += 'I';
            ++at;
        } else {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return out;
}

}  // namespace

bool check_file_name(std::string_view name, NameCase rule) {
    if (name.empty() || name.size() > kLongestName) return false;
    if (name.front() == '.' || name.find("..") != std::string_view::npos) return false;
    if (name.back() == ' ' || name.back() == '.') return false;
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        if (!next_character(name, at, c)) return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        if (c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    const std::string stem = upper_cased(name.substr(0, name.find('.')), rule);
    for (const std::string_view reserved : kReserved) {
        if (stem == reserved) return false;
    }
    return true;
}

std::string numbered_name(std::string_view name, unsigned i) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return fmt::format("{} ({})", name, i);
    return fmt::format("{} ({}).{}", name.substr(0, dot), i, name.substr(dot + 1));
}

}  // namespace quillmarsh::exchange
