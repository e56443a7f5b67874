#include "quillmarsh/runtime/panic.hpp"

#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::runtime {
namespace {

struct Reports {
    std::mutex mutex;
    std::vector<PanicInfo> seen;
    Reports() {
        set_panic_hook([this](const PanicInfo& info) {
            std::lock_guard lock(mutex);
            seen.push_back(info);
        });
    }
    ~Reports() { set_panic_hook(nullptr); }
};

constexpr int kPanicLine = __LINE__ + 3;

awaitable<void> panicking_task() {
    panic("task went wrong");
    co_return;
}

awaitable<void> panicking_job() {
    co_await blocking([] { throw std::runtime_error("job went wrong"); });
}

awaitable<Result<void>> join_both() {
    auto task = co_await spawn(panicking_task()).join();
    auto job = co_await spawn(panicking_job()).join();
    EXPECT_FALSE(task);
    EXPECT_FALSE(job);
    co_return Result<void>{};
}

TEST(PanicHook, TaskBlockingJobAndNamedThreadEachReportOnce) {
    Reports reports;
    {
        Runtime runtime({.worker_threads = 1});
        EXPECT_TRUE(runtime.block_on(join_both()));
    }
    spawn_named_thread("worker", [] { throw 42; }).join();
    ASSERT_EQ(reports.seen.size(), 3u);
    EXPECT_EQ(reports.seen[0].message, "task went wrong");
    EXPECT_EQ(reports.seen[0].location, fmt::format("{}:{}", __FILE__, kPanicLine));
    EXPECT_EQ(reports.seen[1].message, "job went wrong");
    EXPECT_EQ(reports.seen[1].location, "");
    EXPECT_EQ(reports.seen[2].message, "unknown panic");
}

awaitable<void> waits_forever() {
    co_await sleep(std::chrono::hours(1));
}

awaitable<Result<void>> abort_one() {
    auto handle = spawn(waits_forever());
    co_await yield_now();
    handle.abort();
    auto joined = co_await handle.join();
    EXPECT_FALSE(joined);
    co_return Result<void>{};
}

TEST(PanicHook, AnAbortedTaskIsNoPanic) {
    Reports reports;
    Runtime runtime({.worker_threads = 1});
    EXPECT_TRUE(runtime.block_on(abort_one()));
    EXPECT_TRUE(reports.seen.empty());
}

}  // namespace
}  // namespace quillmarsh::runtime
