#pragma once

// How evenly pictures reach the screen: the decoder's output shows the host's capture cadence (RTP
// times), the presents show what the viewer saw. One set of counters per process, behind one mutex.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::viewer::smoothness {

// At most 30 entries; the oldest leaves before a 31st comes in.
class IntervalRing {
public:
    static constexpr std::size_t kCapacity = 30;
    void add(double value);
    void clear() { values_.clear(); }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    double mean() const;
    const std::deque<double>& values() const { return values_; }

private:
    std::deque<double> values_;
};

// The upper middle entry in ascending order; none for an empty ring.
std::optional<double> median_of(const IntervalRing& ring);

struct SmoothnessReport {
    std::optional<std::array<double, 3>> percentiles;  // p50, p95, p99 of the present intervals, ms
    std::uint64_t stall_ms = 0;
    std::uint32_t stalls = 0;
    std::uint32_t late = 0;
    std::uint32_t skipped = 0;
    std::uint32_t host_gaps = 0;
};

class SmoothnessStats {
public:
    void record_decoded(std::uint32_t rtp);
    void record_present(Instant now, std::optional<std::uint32_t> rtp);
    void add_skipped(std::uint32_t count);
    SmoothnessReport take_report();
    void reset();

private:
    struct State {
        IntervalRing presented_intervals;
        IntervalRing source_intervals;
        std::optional<std::uint32_t> last_presented_rtp;
        IntervalRing decoded_intervals;
        std::optional<std::uint32_t> last_decoded_rtp;
        std::vector<double> report_samples;
        std::optional<Instant> last_present;
        double stall_ms = 0;
        std::uint32_t stalls = 0;
        std::uint32_t late = 0;
        std::uint32_t skipped = 0;
        std::uint32_t host_gaps = 0;
    };
    std::mutex mutex_;
    State s_;
};

// The process's one set of counters.
SmoothnessStats& smoothness_stats();

}  // namespace quillmarsh::viewer::smoothness
