#pragma once

// The `monitors` message: the host's displays as the viewer chooses among them.

#include <optional>
#include <vector>

#include "ports/displays.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

// Only the displays with the selected number when any has it; a single selected display is index 0.
std::vector<records::MonitorInfo> monitor_info_list(const std::vector<ports::MonitorInfo>& displays,
                                                    std::optional<std::uint32_t> selector);

// The message from the current display list (empty when listing fails).
records::control::Monitors monitor_list_message(ports::Displays& displays, std::optional<std::uint32_t> selector);

// Sends the list on the session's current `control` channel; nothing before one exists.
runtime::awaitable<void> send_monitor_list(ports::Displays& displays, std::optional<std::uint32_t> selector,
                                           const ControlChannelWatch& control_watch);

}  // namespace quillmarsh::host::session
