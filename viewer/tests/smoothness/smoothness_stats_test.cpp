#include "smoothness/smoothness_stats.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::smoothness {
namespace {

using namespace std::chrono_literals;

const Instant kStart = Instant{} + 20s;

struct Step {
    std::chrono::microseconds after;  // since the previous present
    std::int64_t rtp_step;           // 90 kHz ticks since the previous picture
};

std::vector<Step> steady(int count, std::chrono::microseconds interval = 16667us, std::int64_t ticks = 1500) {
    return std::vector<Step>(static_cast<std::size_t>(count), Step{interval, ticks});
}

struct PresentCase {
    const char* name;
    std::vector<std::vector<Step>> parts;
    std::uint32_t late, stalls;
    std::uint64_t stall_ms;
    bool has_percentiles;
    friend void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }
};

class PresentTable : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PresentTable, CountsWhatTheViewerSaw) {
    const auto& c = GetParam();
    SmoothnessStats stats;
    Instant now = kStart;
    std::uint32_t rtp = 1000;
    stats.record_present(now, rtp);
    for (const auto& part : c.parts) {
        for (const Step& step : part) {
            now += step.after;
            rtp += static_cast<std::uint32_t>(step.rtp_step);
            stats.record_present(now, rtp);
        }
    }
    const SmoothnessReport report = stats.take_report();
    EXPECT_EQ(report.late, c.late);
    EXPECT_EQ(report.stalls, c.stalls);
    EXPECT_EQ(report.stall_ms, c.stall_ms);
    EXPECT_EQ(report.percentiles.has_value(), c.has_percentiles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentTable,
    ::testing::Values(
        PresentCase{"first_present_records_nothing", {}, 0, 0, 0, false},
        PresentCase{"five_intervals_only_build_history", {steady(4), {{40ms, 1500}}}, 0, 0, 0, false},
        PresentCase{"late_at_60", {steady(10), {{30ms, 1500}}}, 1, 0, 0, true},
        PresentCase{"sent_late_by_the_host_is_not_late", {steady(10), {{30ms, 2250}}}, 0, 0, 0, true},
        PresentCase{"stall_at_60", {steady(10), {{170ms, 1500}}, steady(1)}, 0, 1, 170, true},
        PresentCase{"no_samples_at_24", {steady(10, 41700us, 3753), {{100ms, 3753}}, {{300ms, 3753}}}, 0, 1, 300, false},
        PresentCase{"host_pause_records_nothing", {steady(10), {{300ms, 27000}}}, 0, 0, 0, true},
        PresentCase{"pause_of_5s_starts_anew", {steady(5), {{5s, 1500}}, steady(5, 30ms)}, 0, 0, 0, false},
        PresentCase{"rtp_backwards_starts_anew", {steady(5), {{16667us, -1500}}, steady(5, 30ms)}, 0, 0, 0, false}),
    [](const auto& info) { return info.param.name; });

TEST(SmoothnessStats, DecodedIntervalsCrossTheRtpWrapAndCountHostGaps) {
    SmoothnessStats stats;
    std::uint32_t rtp = static_cast<std::uint32_t>((std::uint64_t{1} << 32) - 296 - 496 * 5);
    for (int i = 0; i < 7; ++i, rtp += 496) stats.record_decoded(rtp);  // 2^32 - 296, then 200: 5.51 ms
    stats.record_decoded(rtp - 496 + 1800);                            // 20 ms: a gap in the host's cadence
    stats.record_decoded(rtp - 496 + 1800 + 90000 * 2);                // 2 s: a pause, not a gap
    EXPECT_EQ(stats.take_report().host_gaps, 1u);
}

TEST(SmoothnessStats, ReportPercentilesAndClearing) {
    SmoothnessStats stats;
    Instant now = kStart;
    std::uint32_t rtp = 0;
    for (int i = 0; i < 6; ++i, now += 16667us, rtp += 1500) stats.record_present(now, rtp);
    now -= 16667us;
    for (int d = 25; d >= 16; --d) {
        now += std::chrono::milliseconds(d);
        stats.record_present(now, rtp += 1500);
    }
    stats.add_skipped(3);
    auto report = stats.take_report();
    ASSERT_TRUE(report.percentiles);
    EXPECT_EQ((*report.percentiles)[0], 21.0);
    EXPECT_EQ((*report.percentiles)[1], 25.0);
    EXPECT_EQ((*report.percentiles)[2], 25.0);
    EXPECT_EQ(report.skipped, 3u);

    report = stats.take_report();
    EXPECT_FALSE(report.percentiles);
    EXPECT_EQ(report.skipped, 0u);

    now += 18ms;
    stats.record_present(now, rtp += 1500);  // the history stays: one sample at once
    report = stats.take_report();
    ASSERT_TRUE(report.percentiles);
    EXPECT_EQ((*report.percentiles)[0], 18.0);
    EXPECT_EQ((*report.percentiles)[2], 18.0);

    stats.reset();
    now += 18ms;
    stats.record_present(now, rtp += 1500);
    EXPECT_FALSE(stats.take_report().percentiles);
}

TEST(SmoothnessStats, MedianTakesTheUpperMiddle) {
    IntervalRing ring;
    EXPECT_FALSE(median_of(ring));
    for (double v : {4.0, 1.0, 3.0, 2.0}) ring.add(v);
    EXPECT_EQ(median_of(ring), 3.0);
    for (int i = 0; i < 40; ++i) ring.add(10);
    EXPECT_EQ(ring.size(), IntervalRing::kCapacity);
}

}  // namespace
}  // namespace quillmarsh::viewer::smoothness
