#include <gtest/gtest.h>

#include "rto.hpp"
#include "timer.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;

TEST(Timer, DoublesOnEachExpiryUpToItsCeilingAndGivesUpPastItsRestarts) {
    Timer timer(3s, 3);
    Instant t{};
    EXPECT_FALSE(timer.running());
    timer.start(t, 1s);
    EXPECT_EQ(timer.deadline(), t + 1s);
    EXPECT_EQ(timer.handle_timeout(t + 999ms), Timer::Expiry::NotYet);
    struct Step {
        Duration at;  // since the start
        Timer::Expiry expiry;
        std::optional<Duration> next;
    };
    const Step steps[] = {
        {1s, Timer::Expiry::Expired, 3s},   // runs again for 2 s
        {3s, Timer::Expiry::Expired, 6s},   // 4 s, capped at 3 s
        {6s, Timer::Expiry::Expired, 9s},   // stays at the ceiling
        {9s, Timer::Expiry::GaveUp, std::nullopt},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(timer.handle_timeout(t + step.at), step.expiry);
        EXPECT_EQ(timer.deadline(), step.next ? std::optional<Instant>(t + *step.next) : std::nullopt);
    }
}

TEST(Timer, AFreshStartOrASignOfLifeForgetsEarlierExpiries) {
    Timer timer(10s, 1);
    Instant t{};
    timer.start(t, 1s);
    EXPECT_EQ(timer.handle_timeout(t + 1s), Timer::Expiry::Expired);
    timer.start(t + 2s, 1s);
    EXPECT_EQ(timer.expirations(), 0);
    EXPECT_EQ(timer.handle_timeout(t + 3s), Timer::Expiry::Expired);
    timer.reset_expirations();
    EXPECT_EQ(timer.deadline(), t + 5s);
    EXPECT_EQ(timer.handle_timeout(t + 5s), Timer::Expiry::Expired);
    EXPECT_EQ(timer.handle_timeout(t + 9s), Timer::Expiry::GaveUp);
    EXPECT_FALSE(timer.running());
    timer.start(t, 1s);
    timer.stop();
    EXPECT_EQ(timer.handle_timeout(t + 5s), Timer::Expiry::NotYet);
}

TEST(Rto, FollowsTheSmoothedRoundTripWithinItsBounds) {
    struct Case {
        std::vector<Duration> samples;
        Duration rto;
    };
    const Case cases[] = {
        {{}, 1s},                       // the initial value until a sample
        {{100ms}, 300ms},               // srtt 100 + 4 * rttvar 50
        {{10ms}, 200ms},                // at least the minimum
        {{100ms, 100ms}, 250ms},        // rttvar 37.5 ms
        {{20s}, 10s},                   // at most the maximum
    };
    for (const auto& c : cases) {
        Rto rto(1s, 200ms, 10s);
        for (auto s : c.samples) rto.add_sample(s);
        EXPECT_EQ(rto.value(), c.rto) << c.samples.size();
    }
    Rto rto(1s, 200ms, 10s);
    rto.add_sample(100ms);
    rto.back_off();
    EXPECT_EQ(rto.value(), 600ms);
    EXPECT_EQ(rto.srtt(), 100ms);
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
