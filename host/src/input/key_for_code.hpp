#pragma once

// Which key a viewer key event presses: its position first, then a media key, then the character.

#include <cstdint>
#include <string_view>
#include <variant>

namespace quillmarsh::host::input {

// A set-1 scan code; 0xE0xx codes are extended keys.
struct ScanKey {
    std::uint16_t code = 0;
    friend bool operator==(const ScanKey&, const ScanKey&) = default;
};
enum class MediaKey : std::uint8_t { NextTrack, PlayPause, PreviousTrack, VolumeDown, VolumeMute, VolumeUp };
struct NamedKey {
    MediaKey key = MediaKey::PlayPause;
    friend bool operator==(const NamedKey&, const NamedKey&) = default;
};
struct CharKey {
    char32_t character = 0;
    friend bool operator==(const CharKey&, const CharKey&) = default;
};
using KeyAction = std::variant<std::monostate, ScanKey, NamedKey, CharKey>;

KeyAction key_for_code(std::string_view code, std::string_view key);

}  // namespace quillmarsh::host::input
