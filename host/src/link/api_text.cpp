#include "link/api_text.hpp"

#include <fmt/format.h>

#include "quillmarsh/records/pairing.hpp"

namespace quillmarsh::host::api {

std::string trim_white_space(std::string_view text) { return records::trim_unicode_space(text); }

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        // Past the lead byte and its continuation bytes.
        do ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return text.substr(0, at);
}

std::string resolution_text(std::optional<std::pair<std::uint32_t, std::uint32_t>> display_size) {
    auto [width, height] = display_size.value_or(std::pair<std::uint32_t, std::uint32_t>{1920, 1080});
    return fmt::format("{}x{}", width, height);
}

}  // namespace quillmarsh::host::api
