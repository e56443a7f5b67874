#include "quillmarsh/common/base64.hpp"

#include <array>

namespace quillmarsh::base64 {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view symbols(Alphabet alphabet) { return alphabet == Alphabet::Standard ? kStandard : kUrlSafe; }

constexpr std::array<std::int8_t, 256> reverse_table(std::string_view chars) {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < chars.size(); ++i) table[static_cast<unsigned char>(chars[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes, Alphabet alphabet, Padding padding) {
    auto chars = symbols(alphabet);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += chars[(v >> 18) & 63];
        out += chars[(v >> 12) & 63];
        out += chars[(v >> 6) & 63];
        out += chars[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += chars[(v >> 18) & 63];
        out += chars[(v >> 12) & 63];
        if (rest == 2) out += chars[(v >> 6) & 63];
        if (padding == Padding::Required) out.append(3 - rest, '=');
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text, Alphabet alphabet, Padding padding) {
    const auto& table = alphabet == Alphabet::Standard ? kStandardReverse : kUrlSafeReverse;
    std::size_t pad = 0;
    while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
    std::string_view body = text.substr(0, text.size() - pad);
    if (padding == Padding::Required) {
        if (text.size() % 4 != 0) return fail("invalid base64 length", ErrorKind::InvalidData);
    } else {
        if (pad > 0) return fail("unexpected base64 padding", ErrorKind::InvalidData);
        if (body.size() % 4 == 1) return fail("invalid base64 length", ErrorKind::InvalidData);
    }
    std::size_t tail = body.size() % 4;
    if (padding == Padding::Required && pad != (tail == 0 ? 0 : 4 - tail)) {
        return fail("invalid base64 padding", ErrorKind::InvalidData);
    }

    std::vector<std::uint8_t> out;
    out.reserve(body.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        std::int8_t v = table[static_cast<unsigned char>(body[i])];
        if (v < 0) return fail(fmt::format("invalid base64 symbol at offset {}", i), ErrorKind::InvalidData);
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    if (acc != 0) return fail("invalid base64 trailing bits", ErrorKind::InvalidData);
    return out;
}

}  // namespace quillmarsh::base64
