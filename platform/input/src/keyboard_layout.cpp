#include "keyboard_layout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <bit>

namespace quillmarsh::platform::x11 {

KeySym keysym_of_character(char32_t character) {
    const KeySym keysym = xkb_utf32_to_keysym(character);
    return keysym != NoSymbol ? keysym : 0x01000000 | character;
}

void KeyboardLayout::Free::operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }

std::optional<KeyboardLayout> KeyboardLayout::read(Display* display) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (keyboard == nullptr) return std::nullopt;
    return KeyboardLayout(std::unique_ptr<XkbDescRec, Free>(keyboard), state.mods, state.group);
}

std::optional<unsigned> KeyboardLayout::group_of(KeyCode keycode) const {
    const XkbDescPtr xkb = keyboard_.get();
    const unsigned groups = XkbKeyNumGroups(xkb, keycode);
    if (groups == 0) return std::nullopt;
    if (group_ < groups) return group_;
    const unsigned info = XkbKeyGroupInfo(xkb, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbRedirectIntoRange: {
            const unsigned target = XkbOutOfRangeGroupNumber(info);
            return target < groups ? target : 0;
        }
        case XkbClampIntoRange: return groups - 1;
        default: return group_ % groups;
    }
}

unsigned KeyboardLayout::level_of(KeyCode keycode, unsigned group, unsigned mods) const {
    const XkbKeyTypePtr type = XkbKeyKeyType(keyboard_.get(), keycode, group);
    const unsigned relevant = mods & type->mods.mask;
    for (int i = 0; i < type->map_count; ++i) {
        const auto& entry = type->map[i];
        if (entry.active && entry.mods.mask == relevant) return entry.level;
    }
    return 0;
}

// A key whose first level is the modifier keysym, and the modifiers pressing it sets.
std::optional<std::pair<KeyCode, unsigned>> KeyboardLayout::modifier_key(KeySym keysym) const {
    const XkbDescPtr xkb = keyboard_.get();
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const auto keycode = static_cast<KeyCode>(code);
        if (XkbKeyNumGroups(xkb, keycode) == 0 || XkbKeySymEntry(xkb, keycode, 0, 0) != keysym) continue;
        if (const unsigned mask = xkb->map->modmap[keycode]; mask != 0) return std::pair{keycode, mask};
    }
    return std::nullopt;
}

std::optional<LayoutKey> KeyboardLayout::find(char32_t character, const std::function<bool(KeyCode)>& skip) const {
    const XkbDescPtr xkb = keyboard_.get();
    const KeySym wanted = keysym_of_character(character);
    auto types = [&](KeySym keysym) {
        return keysym == wanted || (!IsKeypadKey(keysym) && xkb_keysym_to_utf32(keysym) == character);
    };
    // Shift and the third-level shift (AltGr) are what layouts put their characters behind.
    std::vector<std::pair<KeyCode, unsigned>> modifiers;
    for (KeySym keysym : {KeySym{XK_Shift_L}, KeySym{XK_ISO_Level3_Shift}}) {
        if (auto key = modifier_key(keysym)) modifiers.push_back(*key);
    }
    std::optional<LayoutKey> best;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const auto keycode = static_cast<KeyCode>(code);
        const auto group = group_of(keycode);
        if (!group || skip(keycode)) continue;
        for (unsigned level = 0; level < XkbKeyGroupWidth(xkb, keycode, *group); ++level) {
            if (!types(XkbKeySymEntry(xkb, keycode, level, *group))) continue;
            for (unsigned chosen = 0; chosen < (1u << modifiers.size()); ++chosen) {
                if (best && std::popcount(chosen) >= static_cast<int>(best->modifiers.size())) continue;
                unsigned mods = mods_;
                LayoutKey key{keycode, {}};
                for (std::size_t i = 0; i < modifiers.size(); ++i) {
                    if ((chosen & (1u << i)) == 0) continue;
                    mods |= modifiers[i].second;
                    key.modifiers.push_back(modifiers[i].first);
                }
                if (level_of(keycode, *group, mods) == level) best = std::move(key);
            }
        }
    }
    return best;
}

std::vector<std::uint8_t> KeyboardLayout::empty_keycodes() const {
    const XkbDescPtr xkb = keyboard_.get();
    std::vector<std::uint8_t> empty;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (XkbKeyNumSyms(xkb, code) == 0) empty.push_back(static_cast<std::uint8_t>(code));
    }
    return empty;
}

bool KeyboardLayout::holds(KeyCode keycode, KeySym keysym) const {
    const XkbDescPtr xkb = keyboard_.get();
    return XkbKeyNumGroups(xkb, keycode) > 0 && XkbKeySymEntry(xkb, keycode, 0, 0) == keysym;
}

}  // namespace quillmarsh::platform::x11
