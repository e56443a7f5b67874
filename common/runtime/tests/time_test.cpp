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
    // Ten minutes slept for real would show; a loaded machine's slowness would not.
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 1min);
}

TEST(Time, RealClockSleepLastsAtLeastItsDuration) {
    Runtime runtime({.worker_threads = 2});
    const Instant start = now();
    runtime.block_on([]() -> awaitable<void> {
        co_await sleep(5ms);
        co_await select(sleep(3ms), sleep(1h));
    }());
    EXPECT_GE(now() - start, 8ms);
}

awaitable<void> notify_after(Duration wait, Notify notify) {
    co_await sleep(wait);
    notify.notify_one();
}

awaitable<void> wait_then_sleep_behind_it(Notify notify) {
    // The clock's thread sleeps towards the 30 ms timer, which goes at 5 ms; the later 40 ms one
    // does not wake it, and fires when it looks again.
    co_await select(sleep(30ms), notify.notified());
    co_await sleep(40ms);
}

TEST(Time, RealClockTimerArmedBehindOneThatWentStillFires) {
    Runtime runtime({.worker_threads = 2});
    const Instant start = now();
    Notify notify;
    runtime.spawn(notify_after(5ms, notify));
    runtime.block_on(wait_then_sleep_behind_it(notify));
    EXPECT_GE(now() - start, 45ms);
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
            co_await yield_now();  // the waiter arms its timer
            clock.advance(14s);
            co_await yield_now();
            EXPECT_EQ(fired, 0);
            clock.advance(1s);
            co_await yield_now();
            EXPECT_EQ(fired, 1);
        }(clock, fired));
        co_await advancer.join();
        co_await waiter.join();
    }());
    EXPECT_EQ(fired, 1);
}

TEST(Time, TheCalendarMovesWithTheVirtualClockAndComesBackWithTheRealOne) {
    {
        VirtualClock clock;
        EXPECT_EQ(wall_now(), VirtualClock::kVirtualWallStart);
        clock.advance(90min);
        EXPECT_EQ(wall_now(), VirtualClock::kVirtualWallStart + 90min);
    }
    const auto real = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(wall_now() - real), 1min);
}

TEST(Time, OptionalDeadlineNeverFiresWhenUnset) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        std::optional<Instant> recovery;
        auto unset = co_await select(sleep_until(recovery), sleep(1min));
        EXPECT_EQ(unset.index(), 1u);
        recovery = now() + 15s;
        auto set = co_await select(sleep_until(recovery), sleep(1min));
        EXPECT_EQ(set.index(), 0u);
        EXPECT_EQ(now(), *recovery);
    }());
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

TEST(Time, TimeoutThatCancelsAReceiveLeavesTheItemQueued) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = bounded<int>(4);
        auto nothing = co_await timeout(1s, rx.recv());
        EXPECT_FALSE(nothing.has_value());
        EXPECT_EQ(tx.try_send(7), TrySend::Sent);
        auto late = co_await timeout(1s, rx.recv());
        CO_ASSERT_TRUE(late.has_value())
        EXPECT_EQ(*late, std::optional<int>(7));
    }());
}

TEST(Time, TimedOutWorkStopsAtItsAwait) {
    VirtualRuntime rt;
    bool continued = false;
    rt.run([&]() -> awaitable<void> {
        auto work = [](bool& continued) -> awaitable<void> {
            co_await sleep(1min);
            continued = true;
        };
        auto result = co_await timeout(15s, work(continued));
        EXPECT_FALSE(result.has_value());
        co_await sleep(5min);
    }());
    EXPECT_FALSE(continued);
}

TEST(Time, AbortDuringATimeoutCancelsTheTaskNotTheWork) {
    VirtualRuntime rt;
    bool saw_time_out = false;
    rt.run([&]() -> awaitable<void> {
        auto task = spawn([](bool& saw_time_out) -> awaitable<void> {
            auto result = co_await timeout(1h, sleep(2h));
            saw_time_out = !result.has_value();
        }(saw_time_out));
        co_await sleep(1min);
        task.abort();
        const auto joined = co_await task.join();
        EXPECT_EQ(joined.error().kind(), ErrorKind::Cancelled);
    }());
    EXPECT_FALSE(saw_time_out);
}

// A ten-minute story: a 2 s status tick, a heartbeat every 20 s answered after 1 s, and a session
// that ends after ten minutes and a half second. It takes virtual time only.
TEST(Time, TenMinuteScenarioRunsInstantly) {
    VirtualRuntime rt;
    const auto real_start = std::chrono::steady_clock::now();
    struct Counts {
        int status = 0;
        int heartbeats = 0;
    } counts;
    rt.run([](Counts& counts) -> awaitable<void> {
        auto [ended_tx, ended] = bounded<int>(8);
        spawn([](Sender<int> tx) -> awaitable<void> {
            co_await sleep(10min + 500ms);
            co_await tx.send(1);
        }(ended_tx));
        Interval status(2s, MissedTicks::Burst);
        Instant heartbeat_due = now();
        JoinSet<int> heartbeats;
        for (;;) {
            auto event = co_await select(status.tick(), sleep_until(heartbeat_due),
                                         only_if(!heartbeats.empty(), heartbeats.join_next()), ended.recv());
            if (event.index() == 0) {
                ++counts.status;
            } else if (event.index() == 1) {
                heartbeat_due = now() + 20s;
                heartbeats.spawn([]() -> awaitable<int> {
                    co_await sleep(1s);
                    co_return 20;
                }());
            } else if (event.index() == 2) {
                ++counts.heartbeats;
            } else {
                break;
            }
        }
    }(counts));
    EXPECT_EQ(counts.status, 301);     // at 0, 2, ..., 600 s
    EXPECT_EQ(counts.heartbeats, 30);  // started at 0, 20, ..., 600 s; the last one is still out
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 1min);  // not the ten virtual minutes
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
