#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "virtual_runtime.hpp"

namespace quillmarsh::runtime {
namespace {

using namespace std::chrono_literals;
using testing::VirtualRuntime;

TEST(Broadcast, EveryReceiverGetsEachValueAndLaggersLearnHowManyTheyMissed) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, fast] = broadcast<int>(4);
        auto slow = tx.subscribe();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tx.send(i), 2u);
        for (int i = 0; i < 3; ++i) {
            const auto item = co_await fast.recv();
            EXPECT_EQ(item, (std::expected<int, Lagged>(i)));
        }
        for (int i = 3; i < 10; ++i) tx.send(i);  // slow has read nothing: 10 sent, 4 kept
        const auto gap = co_await slow.recv();
        CO_ASSERT_TRUE(gap.has_value() && !gap->has_value())
        EXPECT_EQ(gap->error().missed, 6u);
        for (int i = 6; i < 10; ++i) {
            const auto item = co_await slow.recv();
            EXPECT_EQ(item, (std::expected<int, Lagged>(i)));
        }
        { auto gone = std::move(tx); }
        const auto end = co_await slow.recv();
        EXPECT_FALSE(end.has_value());
        const auto fast_next = co_await fast.recv();  // fast, too, fell 3 behind
        CO_ASSERT_TRUE(fast_next.has_value() && !fast_next->has_value())
        EXPECT_EQ(fast_next->error().missed, 3u);
    }());
}

TEST(Broadcast, SendWithoutReceiversReachesNobody) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = broadcast<std::string>(2);
        { auto gone = std::move(rx); }
        EXPECT_EQ(tx.send("lost"), 0u);
        auto late = tx.subscribe();
        tx.send("seen");
        const auto item = co_await late.recv();
        EXPECT_EQ(item, (std::expected<std::string, Lagged>("seen")));
    }());
}

TEST(Watch, ReceiverSeesOnlyTheLatestValue) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = watch<int>(0);
        auto waiter = spawn([](WatchReceiver<int> rx) -> awaitable<std::vector<int>> {
            std::vector<int> seen;
            while (auto value = co_await rx.changed()) seen.push_back(*value);
            co_return seen;
        }(rx));
        tx.send(1);
        tx.send(2);
        tx.send(3);  // the waiter has not run yet: it sees 3 only
        co_await sleep(1s);
        tx.send(4);
        co_await sleep(1s);
        EXPECT_EQ(rx.version(), 4u);
        EXPECT_EQ(rx.borrow(), 4);
        { auto gone = std::move(tx); }
        const auto seen = co_await waiter.join();
        EXPECT_EQ(seen, (std::vector<int>{3, 4}));
    }());
}

TEST(Notify, StoresOnePermitAndWakesAllWaiters) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        Notify notify;
        notify.notify_one();
        notify.notify_one();  // permits do not add up
        co_await notify.notified();
        auto second = co_await select(notify.notified(), sleep(1s));
        EXPECT_EQ(second.index(), 1u);

        int woken = 0;
        std::vector<JoinHandle<void>> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.push_back(spawn([](Notify notify, int& woken) -> awaitable<void> {
                co_await notify.notified();
                ++woken;
            }(notify, woken)));
        }
        co_await sleep(1s);
        notify.notify_waiters();
        co_await sleep(1s);
        EXPECT_EQ(woken, 3);
        auto after = co_await select(notify.notified(), sleep(1s));
        EXPECT_EQ(after.index(), 1u);  // notify_waiters leaves no permit

        notify.notify_one();
        EXPECT_TRUE(notify.take_permit());
        EXPECT_FALSE(notify.take_permit());
        auto taken = co_await select(notify.notified(), sleep(1s));
        EXPECT_EQ(taken.index(), 1u);  // the permit was seen
    }());
}

TEST(Mutex, TimedAcquireTimesOutWhileHeldAndSucceedsOnceReleased) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        Mutex mutex;
        auto holder = spawn([](Mutex mutex) -> awaitable<void> {
            auto guard = co_await mutex.lock();
            co_await sleep(10s);
        }(mutex));
        co_await sleep(1s);
        EXPECT_FALSE(mutex.try_lock().has_value());
        const Instant before = now();
        auto timed_out = co_await mutex.lock_for(5s);
        EXPECT_FALSE(timed_out.has_value());
        EXPECT_EQ(now() - before, 5s);
        auto acquired = co_await mutex.lock_for(5s);  // the holder lets go at 10 s
        EXPECT_TRUE(acquired.has_value());
        EXPECT_EQ(now() - before, 9s);
    }());
}

TEST(Mutex, SerialisesTasksAcrossThreads) {
    Runtime runtime({.worker_threads = 4});
    runtime.block_on([]() -> awaitable<void> {
        Mutex mutex;
        int counter = 0;
        std::vector<JoinHandle<void>> tasks;
        for (int t = 0; t < 8; ++t) {
            tasks.push_back(spawn([](Mutex mutex, int& counter) -> awaitable<void> {
                for (int i = 0; i < 200; ++i) {
                    auto guard = co_await mutex.lock();
                    const int seen = counter;
                    co_await blocking([] {});  // hold the lock across a real suspension
                    counter = seen + 1;
                }
            }(mutex, counter)));
        }
        for (auto& task : tasks) co_await task.join();
        EXPECT_EQ(counter, 1600);
    }());
}

TEST(OneShot, DeliversTheValueOrTellsThatTheSenderWentAway) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = oneshot<std::string>();
        spawn([](OneShotSender<std::string> tx) -> awaitable<void> {
            co_await sleep(3s);
            std::move(tx).send("reply");
        }(std::move(tx)));
        const auto reply = co_await rx.recv();
        EXPECT_EQ(reply, "reply");

        auto [dropped_tx, dropped_rx] = oneshot<int>();
        { auto gone = std::move(dropped_tx); }
        const auto none = co_await dropped_rx.recv();
        EXPECT_EQ(none, std::nullopt);

        auto [late_tx, late_rx] = oneshot<int>();
        { auto gone = std::move(late_rx); }
        EXPECT_FALSE(std::move(late_tx).send(1));
    }());
}

TEST(JoinSet, YieldsResultsInFinishingOrderAndSitsOutWhenEmpty) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto after = [](Duration d, int v) -> awaitable<int> {
            co_await sleep(d);
            co_return v;
        };
        JoinSet<int> set;
        set.spawn(after(3s, 3));
        set.spawn(after(1s, 1));
        set.spawn(after(2s, 2));
        std::vector<int> order;
        while (!set.empty()) {
            auto result = co_await set.join_next();
            order.push_back(result.value());
        }
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        auto idle = co_await select(only_if(!set.empty(), set.join_next()), sleep(1s));
        EXPECT_EQ(idle.index(), 1u);
    }());
}

TEST(JoinSet, DroppingTheSetAbortsItsTasks) {
    VirtualRuntime rt;
    int finished = 0;
    rt.run([&]() -> awaitable<void> {
        {
            JoinSet<void> set;
            set.spawn([](int& finished) -> awaitable<void> {
                co_await sleep(5s);
                ++finished;
            }(finished));
            co_await sleep(1s);
        }
        co_await sleep(10s);
    }());
    EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace quillmarsh::runtime
