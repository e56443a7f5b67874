#include "api_text.hpp"

#include <fmt/format.h>

namespace quillmarsh::host::api {
namespace {

struct Decoded {
    char32_t value;
    std::size_t size;  // 0: not valid UTF-8 here
};

Decoded decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (size == 0 || lead > 0xF4 || at + size > text.size()) return {0, 0};
    char32_t value = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[size] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {value, size};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The start of the character that ends just before `end`, or `end` when the bytes there are not one.
std::size_t start_of_last(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    Decoded d = decode_at(text, start);
    return d.size == end - start ? start : end;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Decoded d = decode_at(text, begin);
        if (d.size == 0 || !is_white_space(d.value)) break;
        begin += d.size;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = start_of_last(text, end);
        if (start == end || !is_white_space(decode_at(text, start).value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        Decoded d = decode_at(text, at);
        at += d.size == 0 ? 1 : d.size;
    }
    return text.substr(0, at);
}

std::string resolution_text(std::optional<std::pair<std::uint32_t, std::uint32_t>> display_size) {
    auto [width, height] = display_size.value_or(std::pair<std::uint32_t, std::uint32_t>{1920, 1080});
    return fmt::format("{}x{}", width, height);
}

}  // namespace quillmarsh::host::api
