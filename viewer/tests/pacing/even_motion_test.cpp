#include "pacing/even_motion.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::pacing {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr nanoseconds kRefresh60{16'666'667};
const Instant t0 = Instant{} + 1000s;

std::optional<DisplayTiming> none() { return std::nullopt; }

TEST(EvenMotion, IgnoresImplausibleRefreshPeriodsAndWakesBeforeTheNextBlank) {
    EvenMotionShared shared;
    struct Case {
        nanoseconds reported;
        nanoseconds expected;
    };
    for (const auto& c : {Case{1ms, 16'667'000ns}, Case{40ms, 16'667'000ns}, Case{kRefresh60, kRefresh60},
                          Case{10ms, 10ms}}) {
        EvenMotion pacing(t0, shared);
        pacing.wake_time(t0, [&] { return std::optional<DisplayTiming>({c.reported, t0}); });
        EXPECT_EQ(pacing.refresh_period(), c.expected) << c.reported.count();
    }
    EvenMotion no_timing(t0, shared);
    EXPECT_EQ(no_timing.wake_time(t0, none), t0 + 16'667'000ns);

    EvenMotion pacing(t0, shared);
    // The blank after now + 3 ms, less 3 ms: blanks at 0, 16.67, 33.33 ms.
    EXPECT_EQ(pacing.wake_time(t0 + 20ms, [&] { return std::optional<DisplayTiming>({kRefresh60, t0}); }),
              t0 + 2 * kRefresh60 - 3ms);
    // A blank reported in the future counts back to the one after now + 3 ms.
    EvenMotion future(t0, shared);
    EXPECT_EQ(future.wake_time(t0, [&] { return std::optional<DisplayTiming>({kRefresh60, t0 + 5 * kRefresh60}); }),
              t0 + kRefresh60 - 3ms);
    // Too close to the blank: now.
    EvenMotion close(t0, shared);
    EXPECT_EQ(close.wake_time(t0 + 15ms, [&] { return std::optional<DisplayTiming>({kRefresh60, t0}); }),
              t0 + 2 * kRefresh60 - 3ms);
}

TEST(EvenMotion, ASteady60FpsStreamShowsOnePictureAtEachRefresh) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    for (int n = 0; n < 300; ++n) {
        EXPECT_TRUE(pacing.queue_picture(t0 + n * kRefresh60 + 5ms, n % 6, 1500u * n).empty());
        const auto choice = pacing.choose(t0 + (n + 1) * kRefresh60 - 3ms);
        ASSERT_TRUE(choice.shown) << n;
        EXPECT_EQ(choice.shown->rtp, 1500u * n);
    }
    EXPECT_EQ(pacing.skipped(), 0u);
    EXPECT_EQ(pacing.shown(), 300u);
    EXPECT_NEAR(pacing.offset_ms(), 7.0, 0.01);
    EXPECT_NEAR(pacing.buffer_ms(), 2.0, 0.01);
    EXPECT_NEAR(static_cast<double>(shared.even_delay_us.load()), 2000.0, 1.0);
}

TEST(EvenMotion, A30FpsStreamShowsEachPictureAtOrAfterItsDueTime) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    int shown = 0;
    for (int refresh = 1; refresh <= 240; ++refresh) {
        const Instant now = t0 + refresh * kRefresh60 - 3ms;
        if (refresh % 2 == 1) pacing.queue_picture(t0 + (refresh - 1) * kRefresh60 + 4ms, refresh % 6, 1500u * (refresh - 1));
        const auto choice = pacing.choose(now);
        if (choice.shown) {
            ++shown;
            EXPECT_LE(choice.shown->due, now) << refresh;
        }
    }
    EXPECT_EQ(shown, 120);
    EXPECT_EQ(pacing.skipped(), 0u);
    EXPECT_NEAR(pacing.frame_interval_ms(), 33.33, 0.1);
}

TEST(EvenMotion, ABurstShowsTheNewestAndSkipsTheRest) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    for (int n = 0; n < 3; ++n) pacing.queue_picture(t0 + 1ms, n, 1500u * n);
    const auto choice = pacing.choose(t0 + 200ms);
    ASSERT_TRUE(choice.shown);
    EXPECT_EQ(choice.shown->slot, 2u);
    EXPECT_EQ(choice.skipped, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(pacing.skipped(), 2u);
    EXPECT_EQ(pacing.pending(), 0u);
}

TEST(EvenMotion, TheQueueHoldsFivePictures) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(pacing.queue_picture(t0, n, 1500u * n).empty());
    EXPECT_EQ(pacing.queue_picture(t0, 5, 7500), (std::vector<std::size_t>{0}));
    EXPECT_EQ(pacing.take_oldest(), 1u);
    EXPECT_EQ(pacing.skipped(), 2u);
    auto freed = pacing.full_reset();
    EXPECT_EQ(freed, (std::vector<std::size_t>{2, 3, 4, 5}));
    EXPECT_FALSE(pacing.take_oldest());
}

TEST(EvenMotion, AStallRaisesTheOffsetAtOnceAndItFallsSlowlyAfterwards) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    int n = 0;
    auto steady_until = [&](nanoseconds end, nanoseconds lateness) {
        for (; n * kRefresh60 < end; ++n) pacing.queue_picture(t0 + n * kRefresh60 + lateness, 0, 1500u * n);
    };
    steady_until(1s, 5ms);
    EXPECT_NEAR(pacing.offset_ms(), 7.0, 0.01);
    // One picture 100 ms late: the offset rises at once, but to no more than 33 ms over the earliest.
    const auto late_at = n * kRefresh60 + 105ms;
    pacing.queue_picture(t0 + late_at, 0, 1500u * n);
    ++n;
    EXPECT_NEAR(pacing.offset_ms(), 38.0, 0.01);
    // Until the late sample is 2 s old and 4 s after that, the offset holds.
    steady_until(late_at + 2s + 3900ms, 5ms);
    EXPECT_NEAR(pacing.offset_ms(), 38.0, 0.01);
    // Then it falls by 0.25 ms a millisecond down to want + 2.
    steady_until(late_at + 2s + 4000ms + 80ms, 5ms);
    EXPECT_LT(pacing.offset_ms(), 38.0);
    EXPECT_GT(pacing.offset_ms(), 7.0);
    steady_until(late_at + 2s + 4000ms + 400ms, 5ms);
    EXPECT_NEAR(pacing.offset_ms(), 7.0, 0.01);
}

// The stream's first picture (a key frame) comes 120 ms late and the next ones close behind it, then
// every picture comes 5 ms after it was made: from then on the earliest arrival sets the ceiling.
TEST(EvenMotion, PicturesOnTimeAfterALateStartWaitNoLongerThanTheCeilingAndAreAllShown) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    const auto arrival = [](int n) {
        return n == 0 ? 120ms : n < 8 ? nanoseconds(120ms + n * 1ms) : n * kRefresh60 + 5ms;
    };
    constexpr int kPictures = 300;  // 5 s: the late pictures still bound the delay, none decays it
    int queued = 0;
    std::vector<bool> shown(kPictures, false);
    for (int refresh = 1; queued < kPictures || pacing.pending() != 0; ++refresh) {
        const Instant now = t0 + refresh * kRefresh60 - 3ms;
        for (; queued < kPictures && t0 + arrival(queued) <= now; ++queued) {
            pacing.queue_picture(t0 + arrival(queued), queued % 6, 1500u * queued);
        }
        const auto choice = pacing.choose(now);
        if (!choice.shown) continue;
        const int n = static_cast<int>(choice.shown->rtp / 1500);
        shown[n] = true;
        // Due within the ceiling of its arrival, and shown at the refresh it is due on.
        EXPECT_LE(choice.shown->due - (t0 + arrival(n)), 33ms) << n;
        EXPECT_LT(now - choice.shown->due, kRefresh60) << n;
    }
    for (int n = 8; n < kPictures; ++n) EXPECT_TRUE(shown[n]) << n;
    EXPECT_EQ(pacing.skipped(), 7u);  // the burst behind the first picture, all due at one refresh
    EXPECT_NEAR(pacing.buffer_ms(), 33.0, 0.01);
}

TEST(EvenMotion, AnRtpJumpResetsTheTimeline) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    for (int n = 0; n < 60; ++n) pacing.queue_picture(t0 + n * kRefresh60 + 5ms, 0, 1500u * n);
    pacing.full_reset();
    const Instant now = t0 + 60 * kRefresh60 + 5ms;
    // Ten seconds ahead on the host's clock: the picture is due now, not in ten seconds.
    for (int n = 0; n < 2; ++n) pacing.queue_picture(now + n * kRefresh60, 0, 1500u * 60 + 900'000 + 1500u * n);
    const auto choice = pacing.choose(now + 2 * kRefresh60);
    ASSERT_TRUE(choice.shown);
    EXPECT_LE(choice.shown->due, now + 2 * kRefresh60);
}

TEST(EvenMotion, ABackwardStepAlsoResetsTheTimeline) {
    EvenMotionShared shared;
    EvenMotion pacing(t0, shared);
    for (int n = 0; n < 60; ++n) pacing.queue_picture(t0 + n * kRefresh60 + 5ms, n % 5, 90'000 + 1500u * n);
    const Instant now = t0 + 60 * kRefresh60 + 5ms;
    pacing.choose(now);
    pacing.queue_picture(now, 0, 1000);
    const auto choice = pacing.choose(now + kRefresh60);
    ASSERT_TRUE(choice.shown);
    EXPECT_EQ(choice.shown->rtp, 1000u);
    EXPECT_LE(choice.shown->due, now + kRefresh60);
}

}  // namespace
}  // namespace quillmarsh::viewer::pacing
