#include "screen_round.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmarsh::priority {
namespace {

using std::chrono::milliseconds;

// One round as the helper sees it: the time since the start, the lock, the copy (empty: none).
struct Round {
    int at_ms;
    bool locked;
    std::vector<std::uint8_t> copy;
    RoundWrite expected;
};

TEST(ScreenRound, WhatEachRoundWrites) {
    const std::vector<std::uint8_t> a{1, 2, 3, 4}, b{1, 2, 3, 5};
    const Round rounds[] = {
        {0, true, a, RoundWrite::Picture},        // first copy that works
        {66, true, a, RoundWrite::Nothing},       // unchanged
        {132, true, {}, RoundWrite::Nothing},     // copy failed, too early for a keep-alive
        {499, true, a, RoundWrite::Nothing},
        {500, true, a, RoundWrite::KeepAlive},    // 500 ms after the picture
        {566, true, a, RoundWrite::Nothing},
        {1000, true, {}, RoundWrite::KeepAlive},  // 500 ms after the keep-alive
        {1066, true, b, RoundWrite::Picture},     // one byte changed
        {1132, true, b, RoundWrite::Nothing},
        {1566, true, b, RoundWrite::KeepAlive},
        {1600, false, b, RoundWrite::Stop},       // unlocked
    };
    const auto start = ScreenClock::time_point{} + std::chrono::hours(1);
    ScreenRound round(start);
    for (const auto& r : rounds) {
        std::optional<std::span<const std::uint8_t>> copy;
        if (!r.copy.empty()) copy = r.copy;
        auto write = round.step(start + milliseconds(r.at_ms), r.locked, copy);
        EXPECT_EQ(write, r.expected) << "at " << r.at_ms << " ms";
        if (write == RoundWrite::Picture) {
            EXPECT_EQ(round.previous(), r.copy);
        }
    }
}

TEST(ScreenRound, WithoutAPictureTheFirstRoundIsAKeepAlive) {
    const auto start = ScreenClock::time_point{} + std::chrono::hours(1);
    ScreenRound round(start);
    EXPECT_EQ(round.step(start, true, std::nullopt), RoundWrite::KeepAlive);
    EXPECT_EQ(round.step(start + milliseconds(66), true, std::nullopt), RoundWrite::Nothing);
}

TEST(ScreenRound, PauseFillsTheRoundToSixtySixMillisecondsButNeverBelowFive) {
    const auto start = ScreenClock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(pause_after(start, start + milliseconds(6)), milliseconds(60));
    EXPECT_EQ(pause_after(start, start + milliseconds(61)), milliseconds(5));
    EXPECT_EQ(pause_after(start, start + milliseconds(200)), milliseconds(5));
}

}  // namespace
}  // namespace quillmarsh::priority
