#pragma once

// The one place a key edge's code is remapped for the host: typed keys and the page's key
// combinations both leave through it.

#include "input/shell_keys.hpp"
#include "quillmarsh/records/input.hpp"

namespace quillmarsh::viewer::input {

// A key-down or key-up gets the code the host is to see; every other message stays as it is.
void remap_key_code(records::InputMessage& message, const ModifierSwap& swap);

}  // namespace quillmarsh::viewer::input
