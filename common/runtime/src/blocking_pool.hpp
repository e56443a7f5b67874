#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillmarsh::runtime::detail {

// Threads for jobs that block: started on demand up to a limit, ended after a quiet spell.
class BlockingPool {
public:
    BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
    ~BlockingPool();

    void submit(std::move_only_function<void()> job);
    // Jobs queued or running; a job counts until its completion has been handed back.
    std::size_t active() const { return active_.load(std::memory_order_acquire); }
    // Drops queued jobs and waits for running ones.
    void shutdown();

private:
    void run();

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable exited_;
    std::deque<std::move_only_function<void()>> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::atomic<std::size_t> active_{0};
};

}  // namespace quillmarsh::runtime::detail
