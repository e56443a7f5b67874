#pragma once

// How long access units take from reaching the video thread to their decoded picture; the shell shows the
// average.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::viewer::window {

class DecodeTiming {
public:
    void record_arrival(std::uint32_t rtp, Instant now);
    void record_decoded_time(std::uint32_t rtp, Instant now);
    void reset();
    // The summed arrival-to-output ms and the outputs since the last take. Starts over.
    std::pair<double, std::uint64_t> take_totals();

private:
    std::mutex lock_;
    std::map<std::uint32_t, Instant> arrivals_;
    double total_ms_ = 0;
    std::uint64_t count_ = 0;
};

DecodeTiming& decode_timing();

}  // namespace quillmarsh::viewer::window
