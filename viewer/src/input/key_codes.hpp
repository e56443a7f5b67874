#pragma once

// Keys named by their physical position: an X keycode becomes a set-1 scan code identifier
// (0xE000 added for extended keys), and that identifier the DOM `code` name the host expects.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmarsh::viewer::input {

using KeyIdentifier = std::uint16_t;

inline constexpr KeyIdentifier kCapsLockIdentifier = 0x3A;

// The scan code identifier of an X keycode (evdev code + 8); none for keys without one.
std::optional<KeyIdentifier> identifier_for_keycode(std::uint32_t x_keycode);
// The DOM code name of an identifier; none for every key that is never sent (Pause among them).
std::optional<std::string_view> dom_code_for_key(KeyIdentifier identifier);
// The X keycode of one of the eight modifier codes, to ask whether it is still held; none otherwise.
std::optional<std::uint32_t> held_keycode_for_code(std::string_view code);
// The eight modifier codes, in the order their releases go out.
inline constexpr std::array<std::string_view, 8> kModifierCodes{"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                                                                "AltLeft",   "AltRight",   "MetaLeft",    "MetaRight"};
// Whether the code is one of ShiftLeft/Right, ControlLeft/Right, AltLeft/Right, MetaLeft/Right.
bool is_modifier_code(std::string_view code);

}  // namespace quillmarsh::viewer::input
