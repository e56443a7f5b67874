#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "virtual_runtime.hpp"

namespace quillmarsh::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Blocking, AwaitsTheJobsResultAndException) {
    Runtime runtime({.worker_threads = 2});
    runtime.block_on([]() -> awaitable<void> {
        const auto task_thread = std::this_thread::get_id();
        auto job_thread = co_await blocking([] { return std::this_thread::get_id(); });
        EXPECT_NE(job_thread, task_thread);
        const auto name = co_await blocking([] { return current_thread_name(); });
        EXPECT_EQ(name, "blocking");
        bool thrown = false;
        try {
            co_await blocking([]() -> int { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
    }());
}

// Ends slowly, as a library's per-thread cleanup may.
struct SlowThreadEnd {
    std::atomic<bool>* ended = nullptr;
    ~SlowThreadEnd() {
        std::this_thread::sleep_for(100ms);
        if (ended != nullptr) ended->store(true);
    }
};

// The process may exit as soon as its runtime is gone: no pool thread may still be ending then.
TEST(Blocking, PoolThreadsHaveEndedWhenTheRuntimeIsGone) {
    std::atomic<bool> ended = false;
    {
        Runtime runtime({.worker_threads = 1});
        runtime.block_on([](std::atomic<bool>& ended) -> awaitable<void> {
            co_await blocking([&] {
                thread_local SlowThreadEnd end;
                end.ended = &ended;
            });
        }(ended));
    }
    EXPECT_TRUE(ended.load());
}

TEST(Blocking, JobsRunSideBySide) {
    Runtime runtime({.worker_threads = 1});
    runtime.block_on([]() -> awaitable<void> {
        std::atomic<int> arrived = 0;
        std::vector<JoinHandle<void>> jobs;
        for (int i = 0; i < 16; ++i) {
            jobs.push_back(spawn([](std::atomic<int>& arrived) -> awaitable<void> {
                co_await blocking([&] {
                    ++arrived;
                    // every job waits for all the others: only possible on 16 threads at once
                    while (arrived.load() < 16) std::this_thread::sleep_for(1ms);
                });
            }(arrived)));
        }
        for (auto& job : jobs) {
            const auto joined = co_await job.join();
            EXPECT_TRUE(joined.has_value());
        }
    }());
}

// Each job waits for a partner (the last one excepted): two threads run at once, never three.
TEST(Blocking, NeverRunsMoreJobsAtOnceThanThePoolAllows) {
    constexpr int kJobs = 8;
    Runtime runtime({.worker_threads = 1, .max_blocking_threads = 2});
    runtime.block_on([]() -> awaitable<void> {
        std::atomic<int> started = 0;
        std::atomic<int> running = 0;
        std::atomic<int> most = 0;
        std::vector<JoinHandle<void>> jobs;
        for (int i = 0; i < kJobs; ++i) {
            jobs.push_back(spawn([](std::atomic<int>& started, std::atomic<int>& running,
                                    std::atomic<int>& most) -> awaitable<void> {
                co_await blocking([&] {
                    ++started;
                    const int now_running = ++running;
                    int seen = most.load();
                    while (now_running > seen && !most.compare_exchange_weak(seen, now_running)) {
                    }
                    while (running.load() < 2 && started.load() < kJobs) std::this_thread::sleep_for(100us);
                    --running;
                });
            }(started, running, most)));
        }
        for (auto& job : jobs) co_await job.join();
        EXPECT_EQ(most.load(), 2);
    }());
}

TEST(Thread, NamesTheThread) {
    std::string seen;
    spawn_named_thread("audio-loopback", [&] { seen = current_thread_name(); }).join();
    EXPECT_EQ(seen, "audio-loopback");
}

}  // namespace
}  // namespace quillmarsh::runtime
