#pragma once

// The checks every page message passes before the shell sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/from_ui.hpp"

namespace quillmarsh::viewer::bridge {

// Texts this long or longer are refused unread.
inline constexpr std::size_t kMaxPageMessageBytes = 89'544'022;
inline constexpr std::size_t kMaxClipboardTextBytes = 4'194'304;
inline constexpr std::size_t kMaxClipboardPngBytes = 67'108'864;

// The message when it reads and its action passes its check; none otherwise.
std::optional<FromUi> parse_from_ui(std::string_view text);

struct PngBytes {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const PngBytes&, const PngBytes&) = default;
};
using DecodedClipboard = std::variant<std::string, PngBytes>;
// The text or the PNG's bytes; none when refused (too large, bad base64, not a PNG).
std::optional<DecodedClipboard> decode_clipboard_payload(const ClipboardPayload& payload);

}  // namespace quillmarsh::viewer::bridge
