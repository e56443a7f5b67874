#pragma once

// The host's keyboard layout as XKB has it now: which key, at which level, types a character, and
// which modifier keys reach that level from the modifiers in effect.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmarsh::platform::x11 {

// The keysym X names a character by: its Latin-1 or legacy keysym where one exists, else 0x1000000 + code point.
KeySym keysym_of_character(char32_t character);

struct LayoutKey {
    KeyCode keycode = 0;
    std::vector<KeyCode> modifiers;  // pressed around the key, in order
};

class KeyboardLayout {
public:
    // The mapping and modifier state of the core keyboard; none when XKB does not answer.
    static std::optional<KeyboardLayout> read(Display* display);

    // The key typing the character with the fewest modifiers added to those in effect; none when
    // the layout has no such key or reaching its level would need a modifier released.
    std::optional<LayoutKey> find(char32_t character, const std::function<bool(KeyCode)>& skip) const;
    // The keycodes with no keysyms.
    std::vector<std::uint8_t> empty_keycodes() const;
    // The keycode's first level holds the keysym.
    bool holds(KeyCode keycode, KeySym keysym) const;

private:
    struct Free {
        void operator()(XkbDescPtr keyboard) const;
    };
    KeyboardLayout(std::unique_ptr<XkbDescRec, Free> keyboard, unsigned mods, unsigned group)
        : keyboard_(std::move(keyboard)), mods_(mods), group_(group) {}
    std::optional<unsigned> group_of(KeyCode keycode) const;
    unsigned level_of(KeyCode keycode, unsigned group, unsigned mods) const;
    std::optional<std::pair<KeyCode, unsigned>> modifier_key(KeySym keysym) const;

    std::unique_ptr<XkbDescRec, Free> keyboard_;
    unsigned mods_ = 0;  // effective: held, latched and locked
    unsigned group_ = 0;
};

}  // namespace quillmarsh::platform::x11
