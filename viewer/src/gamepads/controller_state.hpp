#pragma once

// One controller's state as the host takes it: 17 buttons in the standard order and four axes
// with up negative, each rounded to hundredths.

#include <string_view>
#include <vector>

#include "quillmarsh/platform/gamepad.hpp"

namespace quillmarsh::viewer::gamepads {

using platform::gamepad::ControllerId;
using platform::gamepad::GamepadLibrary;

struct ControllerState {
    std::vector<float> b;
    std::vector<float> a;
};

// Value × 100 to the nearest whole number (halves away from zero), over 100.
float round_hundredths(double value);
ControllerState read_controller_state(GamepadLibrary& library, ControllerId id);
// Sony's vendor number, or a name that says DualShock, DualSense, PlayStation, PS4 or PS5.
bool is_playstation_controller(std::optional<std::uint16_t> vendor, std::string_view name);

}  // namespace quillmarsh::viewer::gamepads
