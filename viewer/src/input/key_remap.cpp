#include "input/key_remap.hpp"

#include <string>

namespace quillmarsh::viewer::input {

void remap_key_code(records::InputMessage& message, const ModifierSwap& swap) {
    if (auto* down = std::get_if<records::input::KeyDown>(&message)) down->code = std::string(modifier_key_name(down->code, swap));
    else if (auto* up = std::get_if<records::input::KeyUp>(&message)) up->code = std::string(modifier_key_name(up->code, swap));
}

}  // namespace quillmarsh::viewer::input
