#include "capture/frame_time.hpp"

#include "quillmarsh/platform/screen_capture.hpp"

namespace quillmarsh::host::capture {

runtime::Instant frame_time_to_instant(std::optional<std::int64_t> frame_time, std::optional<std::int64_t> counter,
                                       std::int64_t frequency, runtime::Instant now) {
    if (!frame_time || *frame_time <= 0 || !counter || frequency <= 0) return now;
    const __int128 counter_ns = static_cast<__int128>(*counter) * 1'000'000'000 / frequency;
    const __int128 frame_ns = static_cast<__int128>(*frame_time) * 100;
    if (counter_ns < frame_ns) return now;
    const __int128 age = counter_ns - frame_ns;
    const __int128 since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (since_epoch < age) return now;
    return now - std::chrono::duration_cast<runtime::Duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(age)));
}

runtime::Instant frame_time_to_instant(std::optional<std::int64_t> frame_time) {
    const auto counter = platform::screen_capture::query_performance_counter();
    return frame_time_to_instant(frame_time, counter, platform::screen_capture::kPerformanceFrequency,
                                 std::chrono::steady_clock::now());
}

}  // namespace quillmarsh::host::capture
