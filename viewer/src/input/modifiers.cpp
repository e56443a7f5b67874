#include "input/modifiers.hpp"

#include "input/key_codes.hpp"

namespace quillmarsh::viewer::input {

ModifierState modifier_state(std::uint32_t x_state) {
    return {.shift = (x_state & kShiftMask) != 0,
            .ctrl = (x_state & kControlMask) != 0,
            .alt = (x_state & kMod1Mask) != 0,
            .win = (x_state & kMod4Mask) != 0};
}

std::vector<std::string> modifiers_missing_remotely(std::string_view code, const ModifierState& state,
                                                    const std::set<std::string, std::less<>>& pressed) {
    std::vector<std::string> missing;
    if (is_modifier_code(code)) return missing;
    struct Pair {
        bool down;
        std::string_view left, right;
    };
    const Pair pairs[] = {{state.shift, "ShiftLeft", "ShiftRight"},
                          {state.ctrl, "ControlLeft", "ControlRight"},
                          {state.alt, "AltLeft", "AltRight"},
                          {state.win, "MetaLeft", "MetaRight"}};
    for (const Pair& pair : pairs)
        if (pair.down && !pressed.contains(pair.left) && !pressed.contains(pair.right)) missing.emplace_back(pair.left);
    return missing;
}

}  // namespace quillmarsh::viewer::input
