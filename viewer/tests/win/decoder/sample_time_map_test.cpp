#include "win/decoder/sample_time_map.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::decoder {
namespace {

TEST(SampleTimeMap, CountsFromOneAndMapsOutputsBack) {
    SampleTimeMap map;
    EXPECT_EQ(*map.next_input(900), 1);
    EXPECT_EQ(*map.next_input(2400), 2);
    EXPECT_EQ(*map.take_output(2), 2400u);
    EXPECT_EQ(map.pending(), 1u);
    const auto again = map.take_output(2);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "decoder output has an unknown or already consumed sample timestamp");
}

TEST(SampleTimeMap, The65thInputWithoutOutputFails) {
    SampleTimeMap map;
    for (std::uint32_t i = 0; i < kMaxPendingTimes; ++i) ASSERT_TRUE(map.next_input(i * 1500));
    const auto over = map.next_input(0);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "decoder retained too many input timestamps without output");
    EXPECT_EQ(map.last_sample_time(), 64);
}

TEST(SampleTimeMap, AnOutputDropsEntriesMoreThanEightBelowIt) {
    SampleTimeMap map;
    for (std::uint32_t i = 1; i <= 20; ++i) ASSERT_TRUE(map.next_input(i));
    EXPECT_EQ(*map.take_output(12), 12u);
    // 1..3 are more than 8 below 12 and go; 4..11 and 13..20 stay.
    EXPECT_EQ(map.pending(), 16u);
    EXPECT_FALSE(map.take_output(3));
    EXPECT_EQ(*map.take_output(4), 4u);
}

}  // namespace
}  // namespace quillmarsh::viewer::decoder
