#include "gamepad/pad_report.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::host::gamepad {
namespace {

// The bit each standard button index sets; 6 and 7 are the analogue triggers.
constexpr std::uint16_t kButtonBits[17] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0,      0,     0x0020,
                                           0x0010, 0x0040, 0x0080, 0x0001, 0x0002, 0x0004, 0x0008, 0x0400};

float at(std::span<const float> values, std::size_t index) {
    return index < values.size() && !std::isnan(values[index]) ? values[index] : 0.0f;
}

std::uint8_t trigger(float value) { return static_cast<std::uint8_t>(std::trunc(std::clamp(value, 0.0f, 1.0f) * 255.0)); }

std::int16_t stick(float value, double scale) {
    return static_cast<std::int16_t>(std::trunc(std::clamp(value, -1.0f, 1.0f) * scale));
}

}  // namespace

PadReport pad_report(std::span<const float> buttons, std::span<const float> axes) {
    PadReport report;
    for (std::size_t i = 0; i < std::size(kButtonBits); ++i) {
        if (at(buttons, i) > 0.5f) report.buttons |= kButtonBits[i];
    }
    report.left_trigger = trigger(at(buttons, 6));
    report.right_trigger = trigger(at(buttons, 7));
    report.left_x = stick(at(axes, 0), 32767);
    report.left_y = stick(at(axes, 1), -32767);
    report.right_x = stick(at(axes, 2), 32767);
    report.right_y = stick(at(axes, 3), -32767);
    return report;
}

}  // namespace quillmarsh::host::gamepad
