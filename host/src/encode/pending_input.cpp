#include "encode/pending_input.hpp"

#include <algorithm>
#include <limits>
#include <thread>

namespace quillmarsh::host::encode {

std::optional<PendingInput> take_pending_input(std::deque<PendingInput>& pending, std::int64_t timestamp) {
    auto found = std::find_if(pending.begin(), pending.end(),
                              [&](const PendingInput& p) { return p.timestamp == timestamp; });
    if (found == pending.end()) return std::nullopt;
    PendingInput taken = *found;
    pending.erase(found);
    return taken;
}

std::int64_t PictureClock::stamp(runtime::Instant captured_at) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (!base_) base_ = captured_at;
    std::int64_t t = 0;
    if (captured_at > *base_) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(captured_at - *base_).count();
        t = nanos / 100;
    }
    const std::int64_t next = last_ == kMax ? kMax : last_ + 1;
    last_ = std::max(t, next);
    return last_;
}

void pause_for(runtime::Duration duration) {
    if (runtime::VirtualClock* clock = runtime::virtual_clock()) {
        clock->advance(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace quillmarsh::host::encode
