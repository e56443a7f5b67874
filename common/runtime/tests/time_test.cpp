#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "virtual_runtime.hpp"

namespace quillmarsh::runtime {
namespace {

using namespace std::chrono_literals;
using testing::VirtualRuntime;

TEST(Time, TenMinuteTimerFiresInVirtualTime) {
    VirtualRuntime rt;
    const Instant start = now();
    const auto real_start = std::chrono::steady_clock::now();
    rt.run([]() -> awaitable<void> { co_await sleep(10min); }());
    EXPECT_EQ(now() - start, 10min);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 1s);
}

TEST(Time, ManualAdvanceFiresDueTimersOnly) {
    VirtualClock clock;
    Runtime runtime({.worker_threads = 0});
    int fired = 0;
    runtime.block_on([&]() -> awaitable<void> {
        auto waiter = spawn([](int& fired) -> awaitable<void> {
            co_await sleep(15s);
            ++fired;
        }(fired));
        auto advancer = spawn([](VirtualClock& clock, const int& fired) -> awaitable<void> {
            // A real-clock pause would not move this clock: advance it by hand.
            clock.advance(14s);
            co_await blocking([] {});
            EXPECT_EQ(fired, 0);
            clock.advance(1s);
            co_await blocking([] {});
        }(clock, fired));
        co_await advancer.join();
        co_await waiter.join();
    }());
    EXPECT_EQ(fired, 1);
}

TEST(Time, TimeoutGivesTheValueOrTimedOut) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto slow = []() -> awaitable<int> {
            co_await sleep(20s);
            co_return 1;
        };
        auto quick = co_await timeout(30s, slow());
        EXPECT_EQ(quick, 1);
        const Instant before = now();
        auto late = co_await timeout(15s, slow());
        CO_ASSERT_FALSE(late.has_value())
        EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);
        EXPECT_EQ(now() - before, 15s);
    }());
}

TEST(Time, TimeoutPassesTheWorksExceptionOn) {
    VirtualRuntime rt;
    EXPECT_THROW(rt.run([]() -> awaitable<void> {
        co_await timeout(1s, []() -> awaitable<void> {
            throw std::runtime_error("bad");
            co_return;
        }());
    }()),
                 std::runtime_error);
}

// After a stall of five periods, a burst interval delivers the five missed ticks at once, a
// skipping one delivers one and goes on with the original schedule.
TEST(Time, IntervalMissedTicksPolicies) {
    struct Case {
        MissedTicks policy;
        std::vector<int> ticks_at;  // virtual seconds at which each tick was taken
    };
    const Case cases[] = {
        {MissedTicks::Burst, {0, 5, 5, 5, 5, 5, 6, 7}},
        {MissedTicks::Skip, {0, 5, 6, 7, 8, 9, 10, 11}},
        {MissedTicks::Delay, {0, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        VirtualRuntime rt;
        const Instant start = now();
        std::vector<int> ticks_at;
        rt.run([&]() -> awaitable<void> {
            Interval interval(1s, c.policy);
            co_await interval.tick();
            ticks_at.push_back(0);
            co_await sleep(5s);  // busy for five periods
            while (ticks_at.size() < c.ticks_at.size()) {
                co_await interval.tick();
                ticks_at.push_back(int((now() - start) / 1s));
            }
        }());
        EXPECT_EQ(ticks_at, c.ticks_at) << int(c.policy);
    }
}

TEST(Time, SkipKeepsTheOriginalPhaseAndDelayRestartsIt) {
    for (auto [policy, expected] : {std::pair{MissedTicks::Skip, 3000ms}, std::pair{MissedTicks::Delay, 3500ms}}) {
        VirtualRuntime rt;
        const Instant start = now();
        Instant second{};
        rt.run([&]() -> awaitable<void> {
            Interval interval(1s, policy);
            co_await interval.tick();
            co_await sleep(2500ms);
            co_await interval.tick();  // late, at 2.5 s
            co_await interval.tick();
            second = now();
        }());
        EXPECT_EQ(second - start, expected);
    }
}

}  // namespace
}  // namespace quillmarsh::runtime
