#include "win/window/decode_timing.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;
const Instant t0 = Instant{} + 100s;

using Totals = std::pair<double, std::uint64_t>;
const Totals kNothing{0.0, 0};

TEST(DecodeTiming, SumsArrivalToOutputAndStartsOverOnEachTake) {
    DecodeTiming timing;
    EXPECT_EQ(timing.take_totals(), kNothing);
    timing.record_arrival(1500, t0);
    timing.record_arrival(3000, t0 + 1ms);
    timing.record_decoded_time(1500, t0 + 4ms);
    timing.record_decoded_time(3000, t0 + 6ms + 330us);
    const auto [sum, count] = timing.take_totals();
    EXPECT_NEAR(sum, 4 + 5.33, 1e-9);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(timing.take_totals(), kNothing);

    // The same RTP time twice: the later arrival counts once.
    timing.record_arrival(4500, t0);
    timing.record_arrival(4500, t0 + 2ms);
    timing.record_decoded_time(4500, t0 + 5ms);
    timing.record_decoded_time(4500, t0 + 6ms);
    EXPECT_EQ(timing.take_totals(), (Totals{3.0, 1}));

    // 64 units without pictures are forgotten at the next arrival.
    for (std::uint32_t i = 0; i < 64; ++i) timing.record_arrival(i, t0);
    timing.record_arrival(99, t0);
    timing.record_decoded_time(0, t0 + 1ms);
    EXPECT_EQ(timing.take_totals(), kNothing);
    timing.record_decoded_time(99, t0 + 1ms);
    timing.reset();
    EXPECT_EQ(timing.take_totals(), kNothing);
}

}  // namespace
}  // namespace quillmarsh::viewer::window
