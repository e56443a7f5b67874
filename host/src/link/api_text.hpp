#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmarsh::host::api {

// Text rules shared by the account requests (pairing, linking, unlinking).

// Removes Unicode white space at both ends.
std::string trim_white_space(std::string_view text);
bool is_blank(std::string_view text);
// The first `count` Unicode scalar values of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

// "1920x1080" from the first display's size in pixels.
std::string resolution_text(std::optional<std::pair<std::uint32_t, std::uint32_t>> display_size);

}  // namespace quillmarsh::host::api
