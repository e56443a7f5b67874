#include "shell/held_keys.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "input/shell_keys.hpp"

namespace quillmarsh::viewer::shell {
namespace {

constexpr std::array<std::string_view, 8> kModifiers{"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                                                     "AltLeft",   "AltRight",   "MetaLeft",    "MetaRight"};

bool is_modifier(std::string_view code) { return std::find(kModifiers.begin(), kModifiers.end(), code) != kModifiers.end(); }

}  // namespace

std::vector<records::InputMessage> held_key_release_list(const std::set<std::string, std::less<>>& held_keys,
                                                         const std::set<std::uint8_t>& held_buttons, bool alt_cmd, bool swap_ctrl_cmd) {
    const input::ModifierSwap swap{.swap_ctrl_cmd = swap_ctrl_cmd, .alt_cmd = alt_cmd};
    std::vector<records::InputMessage> out;
    for (const bool modifiers : {true, false})
        for (const std::string& code : held_keys)
            if (is_modifier(code) == modifiers)
                out.emplace_back(records::input::KeyUp{std::string(input::modifier_key_name(code, swap)), ""});
    for (const std::uint8_t button : held_buttons) out.emplace_back(records::input::MouseUp{button, -1, -1});
    return out;
}

}  // namespace quillmarsh::viewer::shell
