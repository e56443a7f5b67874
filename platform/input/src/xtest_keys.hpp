#pragma once

// What the XTest back-end of send_input presses for a record's scan code or virtual key.

#include <X11/X.h>

#include <cstdint>
#include <string_view>

namespace quillmarsh::platform::x11 {

// The XKB key name of a set-1 scan code (extended codes as 0xE0xx); empty when there is none.
std::string_view xkb_key_name(std::uint16_t scan);
// The keysym of a Windows virtual key; NoSymbol when there is none.
KeySym keysym_of_virtual_key(std::uint16_t vk);

}  // namespace quillmarsh::platform::x11
