#include <atomic>
#include <csignal>
#include <chrono>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/select.hpp"

#include "virtual_runtime.hpp"

namespace quillmarsh::runtime {
namespace {

using namespace std::chrono_literals;
using testing::VirtualRuntime;

awaitable<int> answer() { co_return 42; }

awaitable<void> count_every_second(int& count) {
    for (;;) {
        co_await sleep(1s);
        ++count;
    }
}

TEST(Task, JoinYieldsTheValue) {
    VirtualRuntime rt;
    const int value = rt.run([]() -> awaitable<int> {
        auto joined = co_await spawn(answer()).join();
        co_return joined.value();
    }());
    EXPECT_EQ(value, 42);
}

TEST(Task, AbortStopsAtTheNextAwaitWithNoLaterSideEffect) {
    VirtualRuntime rt;
    int count = 0;
    rt.run([&]() -> awaitable<void> {
        auto handle = spawn(count_every_second(count));
        co_await sleep(3500ms);
        EXPECT_EQ(count, 3);
        handle.abort();
        auto result = co_await handle.join();
        CO_ASSERT_FALSE(result.has_value())
        EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
        co_await sleep(10s);
    }());
    EXPECT_EQ(count, 3);
}

TEST(Task, AbortBeforeTheFirstStepSkipsTheTask) {
    VirtualRuntime rt;
    bool ran = false;
    rt.run([&]() -> awaitable<void> {
        auto handle = spawn([](bool& ran) -> awaitable<void> {
            ran = true;
            co_return;
        }(ran));
        handle.abort();
        const auto joined = co_await handle.join();
        EXPECT_EQ(joined.error().kind(), ErrorKind::Cancelled);
    }());
    EXPECT_FALSE(ran);
}

// The task was already woken (its item is there) when the abort came: it must not take the item.
TEST(Task, AbortOfAWokenTaskStillStopsIt) {
    VirtualRuntime rt;
    bool took = false;
    rt.run([&]() -> awaitable<void> {
        auto [tx, rx] = bounded<int>(1);
        auto handle = spawn([](Receiver<int> rx, bool& took) -> awaitable<void> {
            co_await rx.recv();
            took = true;
        }(std::move(rx), took));
        co_await yield_now();  // it parks on the queue
        EXPECT_EQ(tx.try_send(1), TrySend::Sent);
        handle.abort();
        const auto joined = co_await handle.join();
        EXPECT_EQ(joined.error().kind(), ErrorKind::Cancelled);
    }());
    EXPECT_FALSE(took);
}

// A loop whose waits never suspend (its queue always has an item) still stops at its next wait.
TEST(Task, AbortStopsABusyLoopOverReadySources) {
    Runtime runtime({.worker_threads = 2});
    runtime.block_on([]() -> awaitable<void> {
        auto [tx, rx] = unbounded<int>();
        tx.try_send(0);
        auto busy = spawn([](Sender<int> tx, Receiver<int> rx) -> awaitable<void> {
            while (auto item = co_await rx.recv()) tx.try_send(*item + 1);
        }(tx, std::move(rx)));
        co_await sleep(5ms);
        busy.abort();
        const auto joined = co_await busy.join();
        EXPECT_EQ(joined.error().kind(), ErrorKind::Cancelled);
    }());
}

TEST(Task, AssigningANewHandleAbortsTheOldTask) {
    VirtualRuntime rt;
    int first = 0;
    int second = 0;
    rt.run([&]() -> awaitable<void> {
        JoinHandle<void> loop = spawn(count_every_second(first));
        co_await sleep(2500ms);
        loop = spawn(count_every_second(second));
        co_await sleep(2200ms);
        loop.abort();
    }());
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

awaitable<std::size_t> wait_beside_an_empty_handle(bool handle_takes_part) {
    JoinHandle<int> empty;
    auto branch = only_if(handle_takes_part, empty.join());
    auto idle = sleep(1s);
    auto first = co_await select(std::move(branch), std::move(idle));
    if (first.index() == 0) EXPECT_FALSE(std::get<0>(first)) << "an empty handle has no value to give";
    co_return first.index();
}

// A handle that never held a task (a member not yet started) may stand in a select, in or out.
TEST(Task, EmptyHandleSitsOutOrFailsItsJoinWithoutCrashing) {
    for (const bool takes_part : {false, true}) {
        VirtualRuntime rt;
        EXPECT_EQ(rt.run(wait_beside_an_empty_handle(takes_part)), takes_part ? 0u : 1u) << takes_part;
    }
}

TEST(Task, DroppedHandleLeavesTheTaskRunning) {
    VirtualRuntime rt;
    int count = 0;
    rt.run([&]() -> awaitable<void> {
        spawn(count_every_second(count));
        co_await sleep(5500ms);
    }());
    EXPECT_EQ(count, 5);
}

TEST(Task, FinishedQueryAndFailureOfAThrowingTask) {
    log::Capture logs;
    VirtualRuntime rt;
    rt.run([&]() -> awaitable<void> {
        auto handle = spawn([]() -> awaitable<int> {
            co_await sleep(1s);
            throw std::runtime_error("boom");
        }());
        EXPECT_FALSE(handle.is_finished());
        co_await sleep(2s);
        EXPECT_TRUE(handle.is_finished());
        auto result = co_await handle.join();
        CO_ASSERT_FALSE(result.has_value())
        EXPECT_EQ(result.error().message(), "task failed: boom");
    }());
    EXPECT_TRUE(logs.contains("task failed: boom"));
}

TEST(CtrlC, ArrivesAsASelectBranch) {
    Runtime runtime({.worker_threads = 1});
    runtime.block_on([]() -> awaitable<void> {
        CtrlC ctrl_c;
        std::raise(SIGINT);
        auto event = co_await select(ctrl_c.received(), sleep(std::chrono::seconds(30)));
        EXPECT_EQ(event.index(), 0u);
    }());
}

TEST(TaskDeathTest, SpawnOutsideTheRuntimeEndsTheProcess) {
    EXPECT_DEATH(spawn(answer()), "spawn called outside the runtime");
}

TEST(Task, TasksRunOnEveryWorkerThread) {
    Runtime runtime({.worker_threads = 4});
    std::atomic<int> done = 0;
    runtime.block_on([&]() -> awaitable<void> {
        std::vector<JoinHandle<void>> handles;
        for (int i = 0; i < 100; ++i) {
            handles.push_back(spawn([](std::atomic<int>& done) -> awaitable<void> {
                co_await sleep(1ms);
                ++done;
            }(done)));
        }
        for (auto& h : handles) {
            const auto joined = co_await h.join();
            EXPECT_TRUE(joined.has_value());
        }
    }());
    EXPECT_EQ(done, 100);
}

TEST(Task, ShutdownDestroysTasksThatWaitForever) {
    auto flag = std::make_shared<int>(0);
    {
        VirtualRuntime rt;
        rt.run([&]() -> awaitable<void> {
            spawn([](std::shared_ptr<int> held) -> awaitable<void> {
                auto [tx, rx] = bounded<int>(1);
                co_await rx.recv();  // tx lives in this frame: never ends
                (void)held;
            }(flag));
            co_await sleep(1s);  // the task parks on its queue
        }());
        EXPECT_EQ(flag.use_count(), 2);
    }
    EXPECT_EQ(flag.use_count(), 1);
}

// Aborts that race with wake-ups on other threads: every task ends exactly once, as either its
// value or Cancelled, and nothing leaks (the asan build checks).
TEST(Task, AbortRacesWithWakesAcrossThreads) {
    Runtime runtime({.worker_threads = 4});
    runtime.block_on([]() -> awaitable<void> {
        int values = 0;
        int cancelled = 0;
        for (int round = 0; round < 300; ++round) {
            auto [tx, rx] = bounded<int>(1);
            auto waiter = spawn([](Receiver<int> rx) -> awaitable<int> { co_return (co_await rx.recv()).value_or(-1); }(
                std::move(rx)));
            auto sender = spawn([](Sender<int> tx) -> awaitable<void> { co_await tx.send(1); }(std::move(tx)));
            if (round % 3 != 0) waiter.abort();
            auto result = co_await waiter.join();
            if (result) {
                ++values;
            } else {
                EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
                ++cancelled;
            }
            co_await sender.join();
        }
        EXPECT_EQ(values + cancelled, 300);
        EXPECT_GE(values, 100);
    }());
}

TEST(Task, ShutdownWithWorkersAndRealTimersPending) {
    auto flag = std::make_shared<int>(0);
    {
        Runtime runtime({.worker_threads = 2});
        runtime.block_on([](std::shared_ptr<int> flag) -> awaitable<void> {
            for (int i = 0; i < 10; ++i) {
                spawn([](std::shared_ptr<int> held) -> awaitable<void> {
                    co_await sleep(std::chrono::hours(1));
                    (void)held;
                }(flag));
            }
            co_await sleep(5ms);
        }(flag));
    }
    EXPECT_EQ(flag.use_count(), 1);
}

// Notes when its wait is cancelled, which only an unwinding (not a destroyed frame) gets to.
awaitable<void> wait_forever(std::shared_ptr<std::atomic<bool>> unwound) {
    auto [tx, rx] = bounded<int>(1);
    try {
        co_await rx.recv();  // tx lives in this frame: never ends
    } catch (const boost::system::system_error&) {
        unwound->store(true);
        throw;
    }
}

awaitable<void> abort_a_waiting_task(std::shared_ptr<std::atomic<bool>> unwound) {
    auto waiting = spawn(wait_forever(unwound));
    co_await sleep(5ms);  // it parks on its queue
    waiting.abort();
}

// An abort just before shutdown still runs the task's unwinding, rather than leaving the task to be
// destroyed with the runtime.
TEST(Task, ShutdownLetsAbortedTasksUnwindFirst) {
    for (const unsigned workers : {0u, 2u}) {
        auto unwound = std::make_shared<std::atomic<bool>>(false);
        {
            Runtime runtime({.worker_threads = workers});
            runtime.block_on(abort_a_waiting_task(unwound));
        }
        EXPECT_TRUE(unwound->load()) << workers << " worker threads";
    }
}

}  // namespace
}  // namespace quillmarsh::runtime
