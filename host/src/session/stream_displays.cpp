#include "session/stream_displays.hpp"

#include <algorithm>
#include <cmath>

#include "display/display_index.hpp"

namespace quillmarsh::host::session {

std::optional<ports::MonitorInfo> source_display(const std::vector<ports::MonitorInfo>& displays, std::uint32_t index) {
    auto found = std::find_if(displays.begin(), displays.end(), [&](const ports::MonitorInfo& d) { return d.index == index; });
    if (found != displays.end()) return *found;
    if (index == display::kAllDisplays) return std::nullopt;
    found = std::find_if(displays.begin(), displays.end(), [](const ports::MonitorInfo& d) { return d.primary; });
    if (found != displays.end()) return *found;
    return std::nullopt;
}

InputTarget input_target(const std::vector<ports::MonitorInfo>& displays, std::uint32_t index) {
    if (index == display::kAllDisplays) return {input::CaptureMode::AllDisplays, 0};
    for (const auto& d : displays) {
        if (d.index == index) return {input::CaptureMode::OneDisplay, d.number};
    }
    return {};
}

PlannedSize planned_size(std::uint32_t width, std::uint32_t height, std::uint32_t height_limit) {
    PlannedSize size{width, height};
    if (height > height_limit) {
        const double scaled = std::round(static_cast<double>(width) * height_limit / height);
        size = {scaled >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(scaled), height_limit};
    }
    return {size.width & ~1u, size.height & ~1u};
}

}  // namespace quillmarsh::host::session
