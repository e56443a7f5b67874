#include "gamepads/controller_state.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillmarsh::viewer::gamepads {

float round_hundredths(double value) { return static_cast<float>(std::round(value * 100) / 100); }

ControllerState read_controller_state(GamepadLibrary& library, ControllerId id) {
    ControllerState state;
    state.b.reserve(platform::gamepad::kButtonCount);
    state.a.reserve(platform::gamepad::kAxisCount);
    for (int i = 0; i < platform::gamepad::kButtonCount; ++i)
        state.b.push_back(round_hundredths(std::clamp(library.button(id, i), 0.0, 1.0)));
    for (int i = 0; i < platform::gamepad::kAxisCount; ++i) {
        const double value = library.axis(id, i);
        state.a.push_back(round_hundredths(std::clamp(i % 2 == 1 ? -value : value, -1.0, 1.0)));
    }
    return state;
}

bool is_playstation_controller(std::optional<std::uint16_t> vendor, std::string_view name) {
    if (vendor == 0x054C) return true;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    for (std::string_view word : {"dualshock", "dualsense", "playstation", "ps4", "ps5"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace quillmarsh::viewer::gamepads
