#pragma once

// The device supervisor's channel: stream errors from the output's error callbacks, and the stop.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "quillmarsh/platform/audio_output.hpp"

namespace quillmarsh::viewer::audio {

struct StreamErrorEvent {
    std::uint64_t generation = 0;
    platform::audio_output::StreamErrorKind kind = platform::audio_output::StreamErrorKind::Other;
};
struct StopSupervisor {};
using DeviceEvent = std::variant<StreamErrorEvent, StopSupervisor>;

// Unbounded; any thread sends, the supervisor alone waits.
class DeviceEvents {
public:
    void send(DeviceEvent event);
    // The next event, or none once `deadline` passed.
    std::optional<DeviceEvent> wait_until(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<DeviceEvent> events_;
};

}  // namespace quillmarsh::viewer::audio
