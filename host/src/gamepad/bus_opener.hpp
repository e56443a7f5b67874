#pragma once

// The host's opener of the controller bus, with the two texts that tell a viewer why it has no
// controllers: the Store build's, and the direct build's pointing at the installer.

#include "gamepad/passthrough_state.hpp"

namespace quillmarsh::host::gamepad {

std::expected<platform::ControllerBus, std::string> open_controller_bus();

}  // namespace quillmarsh::host::gamepad
