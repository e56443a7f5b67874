#pragma once

// The shell's key rules that the keyboard applies: the viewer's own hot keys and the modifier
// remapping for hosts with Command keys.

#include <cstddef>
#include <string_view>

namespace quillmarsh::viewer::input {

inline constexpr std::size_t kNoHotkey = 11;

struct HotkeyModifiers {
    bool ctrl = false, left_alt = false, shift = false, win = false, right_alt = false;
};

// 0..10 for KeyS, KeyT, KeyF, KeyZ, KeyM, KeyI, KeyA, KeyE, KeyK, KeyD, KeyQ with Ctrl, left Alt
// and Shift down and Win and right Alt up; otherwise kNoHotkey.
std::size_t match_shell_hotkey(std::string_view code, const HotkeyModifiers& modifiers);

struct ModifierSwap {
    bool swap_ctrl_cmd = false;
    bool alt_cmd = false;  // wins over swap_ctrl_cmd
};

// The code as the host is to see it.
std::string_view modifier_key_name(std::string_view code, const ModifierSwap& swap);

}  // namespace quillmarsh::viewer::input
