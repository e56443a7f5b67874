#pragma once

// The controllers attached to this computer, read through a gamepad library. Every call comes
// from the one thread that opened the library.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::gamepad {

using ControllerId = std::int64_t;

// Buttons in the standard gamepad order (south, east, west, north, bumpers, triggers, back,
// start, stick presses, d-pad up/down/left/right, home).
inline constexpr int kButtonCount = 17;
// Left x, left y, right x, right y; y is positive upwards.
inline constexpr int kAxisCount = 4;

class GamepadLibrary {
public:
    virtual ~GamepadLibrary() = default;
    // Takes and discards pending events; that brings the library's view of each controller up to date.
    virtual void pump_events() = 0;
    // In the library's order.
    virtual std::vector<ControllerId> connected() = 0;
    // 0..1 (0 for a control the controller lacks).
    virtual double button(ControllerId id, int index) = 0;
    // -1..1.
    virtual double axis(ControllerId id, int index) = 0;
    // The mapping's name, else the name the system reports.
    virtual std::string name(ControllerId id) = 0;
    virtual std::optional<std::uint16_t> vendor(ControllerId id) = 0;
};

// Works without a window: controller events are taken while the program is in the background.
Result<std::unique_ptr<GamepadLibrary>> open_gamepad_library();

}  // namespace quillmarsh::platform::gamepad
