#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::bench {

// Carries one peer's signals to another on a thread of its own, in order, so that neither peer's
// callback waits on the other's calls; messages wait until a receiver is attached.
class Mailbox {
public:
    using Receiver = std::function<void(const json::Value&)>;
    Mailbox() : worker_([this] { run(); }) {}
    ~Mailbox() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    void post(const json::Value& message) {
        std::lock_guard lock(mutex_);
        queue_.push_back(message);
        changed_.notify_all();
    }
    void attach(Receiver receiver) {
        std::lock_guard lock(mutex_);
        receiver_ = std::move(receiver);
        changed_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || (receiver_ && !queue_.empty()); });
            if (stopping_) return;
            json::Value message = std::move(queue_.front());
            queue_.pop_front();
            Receiver receiver = receiver_;
            lock.unlock();
            receiver(message);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<json::Value> queue_;
    Receiver receiver_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quillmarsh::bench
