#include "blocking_pool.hpp"

#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::runtime::detail {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::move_only_function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    active_.fetch_add(1, std::memory_order_acq_rel);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
        work_.notify_one();
    } else if (threads_ < max_threads_) {
        ++threads_;
        spawn_named_thread("blocking", [this] { run(); }).detach();
    }
}

void BlockingPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            active_.fetch_sub(1, std::memory_order_acq_rel);
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        const bool woken = work_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (!woken) break;
    }
    --threads_;
    exited_.notify_all();
}

void BlockingPool::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    active_.fetch_sub(jobs_.size(), std::memory_order_acq_rel);
    jobs_.clear();
    work_.notify_all();
    exited_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace quillmarsh::runtime::detail
