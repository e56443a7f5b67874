#include "quillmarsh/platform/wake_queue.hpp"

namespace quillmarsh::platform::window {

bool WakeQueue::post(std::uint32_t message) {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    messages_.push_back(message);
    return true;
}

std::optional<std::uint32_t> WakeQueue::take() {
    std::lock_guard guard(lock_);
    if (messages_.empty()) return std::nullopt;
    const std::uint32_t message = messages_.front();
    messages_.pop_front();
    return message;
}

void WakeQueue::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    messages_.clear();
}

}  // namespace quillmarsh::platform::window
