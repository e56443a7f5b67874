#pragma once

// One Xbox 360 controller state in the field order the controller bus takes it.

#include <cstdint>
#include <span>

namespace quillmarsh::host::gamepad {

struct PadReport {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0, right_trigger = 0;
    std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
    friend bool operator==(const PadReport&, const PadReport&) = default;
};

// The viewer's standard-layout buttons (pressed above 0.5) and axes (up negative) as a report.
PadReport pad_report(std::span<const float> buttons, std::span<const float> axes);

}  // namespace quillmarsh::host::gamepad
