#include "signaling/bounded_text.hpp"

#include <fmt/format.h>

namespace quillmarsh::host::signaling {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string bounded_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    return fmt::format("{}… ({} bytes)", text.substr(0, cut), text.size());
}

}  // namespace quillmarsh::host::signaling
