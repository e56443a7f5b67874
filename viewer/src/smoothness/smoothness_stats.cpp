#include "smoothness/smoothness_stats.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

namespace quillmarsh::viewer::smoothness {
namespace {

constexpr double kLongInterval = 5000;  // ms: a pause or jump that starts the history anew

double rtp_interval_ms(std::uint32_t from, std::uint32_t to) { return static_cast<std::int32_t>(to - from) / 90.0; }

void sort_total(std::vector<double>& v) {
    std::sort(v.begin(), v.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
}

}  // namespace

void IntervalRing::add(double value) {
    if (values_.size() == kCapacity) values_.pop_front();
    values_.push_back(value);
}

double IntervalRing::mean() const {
    return values_.empty() ? 0 : std::accumulate(values_.begin(), values_.end(), 0.0) / static_cast<double>(values_.size());
}

std::optional<double> median_of(const IntervalRing& ring) {
    if (ring.empty()) return std::nullopt;
    std::vector<double> sorted(ring.values().begin(), ring.values().end());
    sort_total(sorted);
    return sorted[sorted.size() / 2];
}

void SmoothnessStats::record_decoded(std::uint32_t rtp) {
    std::lock_guard lock(mutex_);
    const auto previous = s_.last_decoded_rtp;
    s_.last_decoded_rtp = rtp;
    if (!previous) return;
    const double s = rtp_interval_ms(*previous, rtp);
    if (s < 0 || s >= kLongInterval) {
        s_.decoded_intervals.clear();
        return;
    }
    if (s_.decoded_intervals.size() >= 5) {
        const double m = *median_of(s_.decoded_intervals);
        if (m < 40 && s >= 1.75 * m && s >= m + 8 && s < std::max(3 * m, m + 100)) s_.host_gaps += 1;
    }
    s_.decoded_intervals.add(s);
}

void SmoothnessStats::record_present(Instant now, std::optional<std::uint32_t> rtp) {
    std::lock_guard lock(mutex_);
    std::optional<double> source;
    bool invalid_source = false;
    if (rtp) {
        const auto previous = s_.last_presented_rtp;
        s_.last_presented_rtp = *rtp;
        if (previous) {
            const double s = rtp_interval_ms(*previous, *rtp);
            if (s >= 0 && s < kLongInterval) {
                source = s;
            } else {
                s_.source_intervals.clear();
            }
        }
        invalid_source = !source;
    }
    const auto previous_present = s_.last_present;
    s_.last_present = now;
    if (!previous_present) return;
    const double d = std::chrono::duration<double, std::milli>(now - *previous_present).count();
    if (invalid_source || d >= kLongInterval) {
        s_.presented_intervals.clear();
        s_.source_intervals.clear();
        return;
    }
    if (s_.presented_intervals.size() >= 5) {
        double e = 0;
        if (!s_.source_intervals.empty()) {
            e = *median_of(s_.source_intervals);
            if (source && *source >= std::max(3 * e, e + 100)) return;  // the host itself paused
        } else {
            e = *median_of(s_.presented_intervals);
        }
        const double mean = s_.presented_intervals.mean();
        if (d >= std::max(3 * mean, mean + 150)) {
            s_.stalls += 1;
            s_.stall_ms += d;
            return;
        }
        if (e < 40) {
            s_.report_samples.push_back(d);
            if (d >= 1.75 * e && d >= e + 8 && (!source || d - *source >= 8)) s_.late += 1;
        }
    }
    s_.presented_intervals.add(d);
    if (source) s_.source_intervals.add(*source);
}

void SmoothnessStats::add_skipped(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    s_.skipped += count;
}

SmoothnessReport SmoothnessStats::take_report() {
    std::lock_guard lock(mutex_);
    std::vector<double> samples = std::move(s_.report_samples);
    s_.report_samples.clear();
    sort_total(samples);
    SmoothnessReport report;
    if (!samples.empty()) {
        const double last = static_cast<double>(samples.size() - 1);
        auto at = [&](double k) { return samples[static_cast<std::size_t>(std::round(k * last))]; };
        report.percentiles = std::array<double, 3>{at(0.5), at(0.95), at(0.99)};
    }
    report.stall_ms = static_cast<std::uint64_t>(std::round(s_.stall_ms));
    report.stalls = s_.stalls;
    report.late = s_.late;
    report.skipped = s_.skipped;
    report.host_gaps = s_.host_gaps;
    s_.stall_ms = 0;
    s_.stalls = s_.late = s_.skipped = s_.host_gaps = 0;
    return report;
}

void SmoothnessStats::reset() {
    std::lock_guard lock(mutex_);
    s_ = State{};
}

SmoothnessStats& smoothness_stats() {
    static SmoothnessStats stats;
    return stats;
}

}  // namespace quillmarsh::viewer::smoothness
