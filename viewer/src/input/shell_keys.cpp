#include "input/shell_keys.hpp"

#include <array>

namespace quillmarsh::viewer::input {
namespace {

constexpr std::array<std::string_view, kNoHotkey> kHotkeyCodes{"KeyS", "KeyT", "KeyF", "KeyZ", "KeyM", "KeyI",
                                                               "KeyA", "KeyE", "KeyK", "KeyD", "KeyQ"};

std::string_view exchanged(std::string_view code, std::string_view a, std::string_view b) {
    if (code == a) return b;
    if (code == b) return a;
    return code;
}

}  // namespace

std::size_t match_shell_hotkey(std::string_view code, const HotkeyModifiers& m) {
    if (!m.ctrl || !m.left_alt || !m.shift || m.win || m.right_alt) return kNoHotkey;
    for (std::size_t i = 0; i < kHotkeyCodes.size(); ++i)
        if (kHotkeyCodes[i] == code) return i;
    return kNoHotkey;
}

std::string_view modifier_key_name(std::string_view code, const ModifierSwap& swap) {
    if (swap.alt_cmd) return exchanged(exchanged(code, "AltLeft", "MetaLeft"), "AltRight", "MetaRight");
    if (swap.swap_ctrl_cmd) return exchanged(exchanged(code, "ControlLeft", "MetaLeft"), "ControlRight", "MetaRight");
    return code;
}

}  // namespace quillmarsh::viewer::input
