#pragma once

// Modifier state of a key event and the modifiers the host has not been told about.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::viewer::input {

struct ModifierState {
    bool shift = false, ctrl = false, alt = false, win = false;
    friend bool operator==(const ModifierState&, const ModifierState&) = default;
};

// X's modifier bits as key events carry them.
inline constexpr std::uint32_t kShiftMask = 1u << 0;
inline constexpr std::uint32_t kLockMask = 1u << 1;
inline constexpr std::uint32_t kControlMask = 1u << 2;
inline constexpr std::uint32_t kMod1Mask = 1u << 3;  // Alt
inline constexpr std::uint32_t kMod4Mask = 1u << 6;  // Super

ModifierState modifier_state(std::uint32_t x_state);

// For a key that is no modifier itself: the left code of each held modifier whose two codes are
// both missing from the pressed set, in the order Shift, Control, Alt, Meta.
std::vector<std::string> modifiers_missing_remotely(std::string_view code, const ModifierState& state,
                                                    const std::set<std::string, std::less<>>& pressed);

}  // namespace quillmarsh::viewer::input
