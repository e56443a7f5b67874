#pragma once

// What a capture and encoder cycle takes from the display list: the source display, the input
// thread's pointer target, and the picture size a height limit makes of a display.

#include <cstdint>
#include <optional>
#include <vector>

#include "input/injection.hpp"
#include "ports/displays.hpp"

namespace quillmarsh::host::session {

// The display with `index`; the primary when no display has it (none for all displays).
std::optional<ports::MonitorInfo> source_display(const std::vector<ports::MonitorInfo>& displays, std::uint32_t index);

struct InputTarget {
    input::CaptureMode mode = input::CaptureMode::None;
    std::uint32_t display_number = 0;
    bool operator==(const InputTarget&) const = default;
};
// All displays, the listed display with `index` by its number, or none.
InputTarget input_target(const std::vector<ports::MonitorInfo>& displays, std::uint32_t index);

struct PlannedSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PlannedSize&) const = default;
};
// The display's size under `height_limit`, the width scaled alike and rounded, both even.
PlannedSize planned_size(std::uint32_t width, std::uint32_t height, std::uint32_t height_limit);

}  // namespace quillmarsh::host::session
