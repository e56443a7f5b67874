#pragma once

// The input events that let go of everything held on the host.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "quillmarsh/records/input.hpp"

namespace quillmarsh::viewer::shell {

// Key-ups for the held codes, modifiers first (each as the host is to see it), then a mouse-up per held
// button at (-1, -1), which releases without moving.
std::vector<records::InputMessage> held_key_release_list(const std::set<std::string, std::less<>>& held_keys,
                                                         const std::set<std::uint8_t>& held_buttons, bool alt_cmd, bool swap_ctrl_cmd);

}  // namespace quillmarsh::viewer::shell
