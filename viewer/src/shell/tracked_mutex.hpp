#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace quillmarsh::viewer::shell {

// A std::mutex that knows which thread holds it, so calls out of the shell can be checked to hold none.
class TrackedMutex {
public:
    void lock() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id());
    }
    void unlock() {
        owner_.store(std::thread::id{});
        mutex_.unlock();
    }
    bool held_here() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

}  // namespace quillmarsh::viewer::shell
