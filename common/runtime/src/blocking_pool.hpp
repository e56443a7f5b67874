#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmarsh::runtime::detail {

// Threads for jobs that block: started on demand up to a limit, ended after a quiet spell. Every thread
// is joined, so none is still ending (its thread-local destructors) after shutdown, when the process may exit.
class BlockingPool {
public:
    BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
    ~BlockingPool();

    void submit(std::move_only_function<void()> job);
    // Jobs queued or running; a job counts until its completion has been handed back.
    std::size_t active() const { return active_.load(std::memory_order_acquire); }
    // Drops queued jobs, waits for running ones and joins every thread.
    void shutdown();

private:
    void run();
    // Joins the threads that ended after a quiet spell; called without the lock.
    static void join_all(std::vector<std::thread> threads);
    std::vector<std::thread> take_ended_locked();

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable exited_;
    std::deque<std::move_only_function<void()>> jobs_;
    std::map<std::thread::id, std::thread> running_;
    std::vector<std::thread::id> ended_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::atomic<std::size_t> active_{0};
};

}  // namespace quillmarsh::runtime::detail
