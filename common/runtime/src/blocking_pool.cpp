#include "blocking_pool.hpp"

#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::runtime::detail {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::move_only_function<void()> job) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ended = take_ended_locked();
        active_.fetch_add(1, std::memory_order_acq_rel);
        jobs_.push_back(std::move(job));
        if (idle_ >= jobs_.size()) {
            work_.notify_one();
        } else if (threads_ < max_threads_) {
            ++threads_;
            // Registered under the lock, which the new thread needs before it can end.
            std::thread thread = spawn_named_thread("blocking", [this] { run(); });
            const auto id = thread.get_id();
            running_.emplace(id, std::move(thread));
        }
    }
    join_all(std::move(ended));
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
    ended_.push_back(std::this_thread::get_id());
    exited_.notify_all();
}

std::vector<std::thread> BlockingPool::take_ended_locked() {
    std::vector<std::thread> ended;
    for (const auto id : ended_) {
        auto entry = running_.find(id);
        if (entry == running_.end()) continue;
        ended.push_back(std::move(entry->second));
        running_.erase(entry);
    }
    ended_.clear();
    return ended;
}

void BlockingPool::join_all(std::vector<std::thread> threads) {
    for (auto& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

void BlockingPool::shutdown() {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        active_.fetch_sub(jobs_.size(), std::memory_order_acq_rel);
        jobs_.clear();
        work_.notify_all();
        exited_.wait(lock, [this] { return threads_ == 0; });
        ended = take_ended_locked();
    }
    join_all(std::move(ended));
}

}  // namespace quillmarsh::runtime::detail
