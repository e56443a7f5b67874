#pragma once

// One Xbox 360 controller state in the field order the controller bus takes it.

#include <cstdint>
#include <span>

#include "quillmarsh/platform/controller_bus.hpp"

namespace quillmarsh::host::gamepad {

using PadReport = platform::ControllerReport;

// The viewer's standard-layout buttons (pressed above 0.5) and axes (up negative) as a report.
PadReport pad_report(std::span<const float> buttons, std::span<const float> axes);

}  // namespace quillmarsh::host::gamepad
