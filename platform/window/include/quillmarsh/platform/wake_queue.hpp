#pragma once

// The window's wake-up messages: any thread posts, the UI thread drains them in order. Once closed, posts
// are refused (the loop has ended), as a post to a destroyed window fails.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace quillmarsh::platform::window {

class WakeQueue {
public:
    // False once closed.
    bool post(std::uint32_t message);
    std::optional<std::uint32_t> take();
    void close();

private:
    std::mutex lock_;
    std::deque<std::uint32_t> messages_;
    bool closed_ = false;
};

}  // namespace quillmarsh::platform::window
