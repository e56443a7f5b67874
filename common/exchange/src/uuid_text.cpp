#include "quillmarsh/exchange/uuid_text.hpp"

#include <array>
#include <cctype>
#include <cstdint>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::exchange {
namespace {

bool all_hex(std::string_view text) {
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool is_hyphenated(std::string_view text) {
    if (text.size() != 36) return false;
    for (const std::size_t at : {8u, 13u, 18u, 23u}) {
        if (text[at] != '-') return false;
    }
    return all_hex(text.substr(0, 8)) && all_hex(text.substr(9, 4)) && all_hex(text.substr(14, 4)) &&
           all_hex(text.substr(19, 4)) && all_hex(text.substr(24, 12));
}

}  // namespace

bool is_uuid_text(std::string_view text) {
    switch (text.size()) {
        case 32: return all_hex(text);
        case 36: return is_hyphenated(text);
        case 38: return text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36));
        case 45: return ascii::starts_with_ignoring_case(text, "urn:uuid:") && is_hyphenated(text.substr(9));
        default: return false;
    }
}

std::string random_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    crypto::random_bytes(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string digits = crypto::hex(bytes);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

}  // namespace quillmarsh::exchange
