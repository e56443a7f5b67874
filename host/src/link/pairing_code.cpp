#include "link/pairing_code.hpp"

#include <array>

#include "link/api_text.hpp"

namespace quillmarsh::host::pairing {
namespace {

constexpr std::size_t kCodeLength = 6;

// The only non-ASCII characters whose full upper-case form is ASCII; every other non-ASCII
// character stays non-ASCII in upper case and so can never be part of a valid code.
struct Expansion {
    std::string_view utf8;
    std::string_view upper;
};
constexpr std::array<Expansion, 10> kAsciiExpansions{{
    {"\u00DF", "SS"}, {"\u0131", "I"}, {"\u017F", "S"}, {"\uFB00", "FF"}, {"\uFB01", "FI"},
    {"\uFB02", "FL"}, {"\uFB03", "FFI"}, {"\uFB04", "FFL"}, {"\uFB05", "ST"}, {"\uFB06", "ST"},
}};

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::string> normalise_pairing_code(std::string_view typed) {
    const std::string trimmed = api::trim_white_space(typed);
    std::string_view rest = trimmed;
    std::string code;
    while (!rest.empty()) {
        if (static_cast<unsigned char>(rest.front()) < 0x80) {
            const char c = rest.front();
            if (!is_ascii_alphanumeric(c)) return std::nullopt;
            code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            rest.remove_prefix(1);
            continue;
        }
        const Expansion* found = nullptr;
        for (const auto& expansion : kAsciiExpansions) {
            if (rest.starts_with(expansion.utf8)) found = &expansion;
        }
        if (!found) return std::nullopt;
        code += found->upper;
        rest.remove_prefix(found->utf8.size());
    }
    if (code.size() != kCodeLength) return std::nullopt;
    return code;
}

}  // namespace quillmarsh::host::pairing
