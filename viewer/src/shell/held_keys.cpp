#include "shell/held_keys.hpp"

#include "input/key_codes.hpp"
#include "input/shell_keys.hpp"

namespace quillmarsh::viewer::shell {

std::vector<records::InputMessage> held_key_release_list(const std::set<std::string, std::less<>>& held_keys,
                                                         const std::set<std::uint8_t>& held_buttons, bool alt_cmd, bool swap_ctrl_cmd) {
    const input::ModifierSwap swap{.swap_ctrl_cmd = swap_ctrl_cmd, .alt_cmd = alt_cmd};
    std::vector<records::InputMessage> out;
    for (const bool modifiers : {true, false})
        for (const std::string& code : held_keys)
            if (input::is_modifier_code(code) == modifiers)
                out.emplace_back(records::input::KeyUp{std::string(input::modifier_key_name(code, swap)), ""});
    for (const std::uint8_t button : held_buttons) out.emplace_back(records::input::MouseUp{button, -1, -1});
    return out;
}

}  // namespace quillmarsh::viewer::shell
