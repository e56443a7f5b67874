#include "quillmarsh/common/bounded_text.hpp"

#include <fmt/format.h>

namespace quillmarsh {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string bounded_text(std::string_view text, std::size_t limit) {
    std::string out;
    if (text.size() <= limit) {
        append_escaped(out, text);
        return out;
    }
    std::size_t cut = limit;
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    append_escaped(out, text.substr(0, cut));
    out += fmt::format("… ({} bytes)", text.size());
    return out;
}

}  // namespace quillmarsh
