#include "win/window/decode_timing.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;
const Instant t0 = Instant{} + 100s;

TEST(DecodeTiming, AveragesArrivalToOutputAndStartsOverOnEachTake) {
    DecodeTiming timing;
    EXPECT_FALSE(timing.take_average_ms());
    timing.record_arrival(1500, t0);
    timing.record_arrival(3000, t0 + 1ms);
    timing.record_decoded_time(1500, t0 + 4ms);
    timing.record_decoded_time(3000, t0 + 6ms + 330us);
    EXPECT_EQ(timing.take_average_ms(), 4.7);  // (4 + 5.33) / 2
    EXPECT_FALSE(timing.take_average_ms());

    // The same RTP time twice: the later arrival counts once.
    timing.record_arrival(4500, t0);
    timing.record_arrival(4500, t0 + 2ms);
    timing.record_decoded_time(4500, t0 + 5ms);
    timing.record_decoded_time(4500, t0 + 6ms);
    EXPECT_EQ(timing.take_average_ms(), 3.0);

    // 64 units without pictures are forgotten at the next arrival.
    for (std::uint32_t i = 0; i < 64; ++i) timing.record_arrival(i, t0);
    timing.record_arrival(99, t0);
    timing.record_decoded_time(0, t0 + 1ms);
    EXPECT_FALSE(timing.take_average_ms());
    timing.record_decoded_time(99, t0 + 1ms);
    timing.reset();
    EXPECT_FALSE(timing.take_average_ms());
}

}  // namespace
}  // namespace quillmarsh::viewer::window
