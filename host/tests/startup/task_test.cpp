#include "startup/task.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::host::task {
namespace {

using namespace std::chrono_literals;

runtime::awaitable<int> answer_after(runtime::Duration wait, std::shared_ptr<int> progress) {
    co_await runtime::sleep(wait);
    ++*progress;
    co_return 42;
}

// Each scenario runs on a virtual clock, so the waits take no real time.
template <class F>
void scenario(F body) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt({.worker_threads = 0});
    rt.block_on(body());
}

TEST(TaskTest, SpawnedTaskRunsWithoutBeingAwaitedAndJoins) {
    scenario([]() -> runtime::awaitable<void> {
        auto progress = std::make_shared<int>(0);
        auto handle = spawn_task(answer_after(10s, progress));
        EXPECT_EQ(*progress, 0);
        auto result = co_await handle.join();
        EXPECT_EQ(result.value(), 42);
        EXPECT_EQ(*progress, 1);
    });
}

TEST(TaskTest, AbortStopsAtTheNextAwaitAndDroppingDetaches) {
    scenario([]() -> runtime::awaitable<void> {
        auto aborted = std::make_shared<int>(0);
        auto detached = std::make_shared<int>(0);
        auto handle = spawn_task(answer_after(10s, aborted));
        spawn_task(answer_after(5s, detached));  // the handle is dropped at once
        handle.abort();
        auto result = co_await handle.join();
        EXPECT_FALSE(result);
        if (!result) {
            EXPECT_TRUE(result.error().has_kind(ErrorKind::Cancelled));
        }
        co_await runtime::sleep(20s);
        EXPECT_EQ(*aborted, 0);
        EXPECT_EQ(*detached, 1);
    });
}

TEST(TaskTest, ReplacingAHandleAbortsThePreviousTask) {
    scenario([]() -> runtime::awaitable<void> {
        auto first = std::make_shared<int>(0);
        auto second = std::make_shared<int>(0);
        auto handle = spawn_task(answer_after(10s, first));
        handle = spawn_task(answer_after(10s, second));
        EXPECT_EQ((co_await handle.join()).value(), 42);
        co_await runtime::sleep(20s);
        EXPECT_EQ(*first, 0);
        EXPECT_EQ(*second, 1);
    });
}

}  // namespace
}  // namespace quillmarsh::host::task
