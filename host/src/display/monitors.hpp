#pragma once

// The one monitor order of the host: primary first, then x, y and display number ascending.
// A display index is a position in this order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/displays.hpp"

namespace quillmarsh::host::display {

struct MonitorEntry {
    std::uint32_t display_number = 0;  // from \\.\DISPLAY<n>; 0 without a valid number
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    bool operator==(const MonitorEntry&) const = default;
};

struct OrderedMonitor {
    MonitorEntry entry;
    platform::displays::MonitorHandle handle = 0;
};

std::uint32_t display_number_of(std::string_view device_name);
// Stable: monitors equal in all four keys keep the machine's order.
void sort_monitors(std::vector<OrderedMonitor>& monitors);

// In the machine's order; unreadable monitors left out; empty when enumeration fails.
std::vector<MonitorEntry> enumerate_monitors();
Result<std::vector<OrderedMonitor>> list_monitors_ordered();
// The device name at the index; an index past the end selects the first display.
Result<std::string> find_display(std::uint32_t index);

}  // namespace quillmarsh::host::display
