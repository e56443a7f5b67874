#include "win/window/decode_timing.hpp"

#include <utility>

namespace quillmarsh::viewer::window {
namespace {

// Units that never give a picture would otherwise stay forever.
constexpr std::size_t kMostArrivals = 64;

}  // namespace

void DecodeTiming::record_arrival(std::uint32_t rtp, Instant now) {
    std::lock_guard guard(lock_);
    if (arrivals_.size() >= kMostArrivals) arrivals_.clear();
    arrivals_[rtp] = now;
}

void DecodeTiming::record_decoded_time(std::uint32_t rtp, Instant now) {
    std::lock_guard guard(lock_);
    const auto it = arrivals_.find(rtp);
    if (it == arrivals_.end()) return;
    total_ms_ += std::chrono::duration<double, std::milli>(now - it->second).count();
    count_ += 1;
    arrivals_.erase(it);
}

void DecodeTiming::reset() {
    std::lock_guard guard(lock_);
    arrivals_.clear();
    total_ms_ = 0;
    count_ = 0;
}

std::pair<double, std::uint64_t> DecodeTiming::take_totals() {
    std::lock_guard guard(lock_);
    return {std::exchange(total_ms_, 0.0), std::exchange(count_, 0)};
}

DecodeTiming& decode_timing() {
    static DecodeTiming timing;
    return timing;
}

}  // namespace quillmarsh::viewer::window
