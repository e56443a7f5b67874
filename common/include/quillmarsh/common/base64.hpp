#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::base64 {

enum class Alphabet { Standard, UrlSafe };
enum class Padding { Required, Refused };

std::string encode(std::span<const std::uint8_t> bytes, Alphabet alphabet = Alphabet::Standard,
                   Padding padding = Padding::Required);
inline std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::Standard,
                          Padding padding = Padding::Required) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), alphabet, padding);
}

// Strict: no white space, no foreign characters, padding exactly as asked, unused bits zero.
Result<std::vector<std::uint8_t>> decode(std::string_view text, Alphabet alphabet = Alphabet::Standard,
                                         Padding padding = Padding::Required);

}  // namespace quillmarsh::base64
