#pragma once

// The shell's hot keys and the classification of failure and end texts.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/to_ui.hpp"

namespace quillmarsh::viewer::bridge {

inline constexpr std::uint8_t kNoHotkey = 11;

struct HeldModifiers {
    bool ctrl = false, left_alt = false, shift = false, windows = false, right_alt = false;
};

// Ctrl + left Alt + Shift with one of S T F Z M I A E K D Q gives 0..10 in that order; anything else 11.
std::uint8_t match_shell_hotkey(std::string_view code, HeldModifiers held);

FailureReason classify_failure(std::string_view text);
std::pair<ConnectionState, std::optional<FailureReason>> classify_session_end(std::string_view text);

}  // namespace quillmarsh::viewer::bridge
