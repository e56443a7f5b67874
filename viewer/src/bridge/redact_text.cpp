#include "bridge/redact_text.hpp"

#include <cstdint>

#include "logging/redact.hpp"

namespace quillmarsh::viewer::bridge {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the separator at `at` (a white-space character or a quote or angle bracket), or 0.
std::size_t separator_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        const char c = static_cast<char>(lead);
        return (is_white_space(lead) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') ? 1 : 0;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > text.size() || length == 1) return 0;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return is_white_space(c) ? length : 0;
}

void flush_word(std::string& out, std::string_view word) {
    if (word.find("://") != std::string_view::npos || word.find("ticket=") != std::string_view::npos ||
        word.find("key=") != std::string_view::npos) {
        out += logging::redact_arguments(word);
    } else {
        out += word;
    }
}

}  // namespace

std::string redact_secrets_in_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t word_start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t separator = separator_length(text, at);
        if (separator == 0) {
            ++at;
            continue;
        }
        flush_word(out, text.substr(word_start, at - word_start));
        out += text.substr(at, separator);
        at += separator;
        word_start = at;
    }
    flush_word(out, text.substr(word_start));
    return out;
}

}  // namespace quillmarsh::viewer::bridge
