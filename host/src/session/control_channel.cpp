#include "session/control_channel.hpp"

#include <cstdlib>

#include "quillmarsh/runtime/blocking.hpp"
#include "session/control_send.hpp"
#include "session/monitor_list.hpp"

namespace quillmarsh::host::session {
namespace {

// The selector when nobody else holds the display state at this moment.
std::optional<std::uint32_t> display_selector(const ControlChannelInputs& inputs) {
    std::unique_lock lock(inputs.session_display->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return inputs.session_display->display.selector;
}

bool ask_controllers(std::function<bool()> available) {
    try {
        return available && available();
    } catch (...) {
        return false;
    }
}

}  // namespace

records::control::StreamConfig stream_config(const ControlChannelInputs& inputs, bool controllers, bool synthetic) {
    records::control::StreamConfig config{.max_bitrate_kbps = inputs.limits.max_bitrate_kbps,
                                          .adaptive_bitrate = true,
                                          .local_cursor = inputs.caps.local_cursor,
                                          .input_telemetry = true,
                                          .motion_transport = 1,
                                          .adaptive_resolution = true,
                                          .display_resize = !synthetic,
                                          .video_transport = 1,
                                          .all_displays = !synthetic,
                                          .controllers = controllers,
                                          .host_mute = true};
    if (inputs.packaged) config.edition = "microsoft-store";
    return config;
}

runtime::awaitable<void> control_channel_task(ControlChannelInputs inputs) {
    auto available = inputs.controllers_available;
    auto asking = runtime::blocking([available] { return ask_controllers(available); });
    const bool controllers = co_await std::move(asking);
    const bool synthetic = std::getenv("QUILLMARSH_SYNTHETIC") != nullptr;
    records::ControlMessage config = stream_config(inputs, controllers, synthetic);
    co_await send_control_message(inputs.channel, std::move(config));
    records::ControlMessage monitors = monitor_list_message(*inputs.displays, display_selector(inputs));
    co_await send_control_message(inputs.channel, std::move(monitors));
    // The viewer's requests are served by a later step; until then they are read and let go.
    while (auto message = co_await inputs.channel->read()) {
    }
}

}  // namespace quillmarsh::host::session
