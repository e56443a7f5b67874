#include "session/monitor_list.hpp"

#include <algorithm>

#include "session/control_send.hpp"

namespace quillmarsh::host::session {

std::vector<records::MonitorInfo> monitor_info_list(const std::vector<ports::MonitorInfo>& displays,
                                                    std::optional<std::uint32_t> selector) {
    const bool selected = selector && std::any_of(displays.begin(), displays.end(), [&](const ports::MonitorInfo& d) {
        return d.number == *selector;
    });
    std::vector<records::MonitorInfo> list;
    for (const auto& d : displays) {
        if (selected && d.number != *selector) continue;
        list.push_back(records::MonitorInfo{.index = d.index, .name = d.name, .width = d.width, .height = d.height,
                                            .x = d.x, .y = d.y, .scale = d.scale, .primary = d.primary});
    }
    if (selected && list.size() == 1) list[0].index = 0;
    return list;
}

records::control::Monitors monitor_list_message(ports::Displays& displays, std::optional<std::uint32_t> selector) {
    auto listed = displays.list_displays();
    return records::control::Monitors{listed ? monitor_info_list(*listed, selector) : std::vector<records::MonitorInfo>{}};
}

runtime::awaitable<void> send_monitor_list(ports::Displays& displays, std::optional<std::uint32_t> selector,
                                           const ControlChannelWatch& control_watch) {
    std::optional<ChannelHandle> channel = control_watch.borrow();
    if (!channel) co_return;
    records::ControlMessage message = monitor_list_message(displays, selector);
    (void)co_await send_control_message(std::move(*channel), std::move(message));
}

}  // namespace quillmarsh::host::session
