#include "audio/device_events.hpp"

namespace quillmarsh::viewer::audio {

void DeviceEvents::send(DeviceEvent event) {
    {
        std::lock_guard guard(lock_);
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

std::optional<DeviceEvent> DeviceEvents::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(lock_);
    if (!ready_.wait_until(guard, deadline, [&] { return !events_.empty(); })) return std::nullopt;
    DeviceEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace quillmarsh::viewer::audio
