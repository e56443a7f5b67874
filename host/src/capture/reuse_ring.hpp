#pragma once

// A few pictures (or their textures) made before, handed out again once nobody else holds them: a
// picture a frame then costs no new pages, and the few kept go with the ring when the capture ends.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace quillmarsh::host::capture {

template <class T>
class ReuseRing {
public:
    explicit ReuseRing(std::size_t kept_at_most) : kept_at_most_(kept_at_most) {}

    // A kept one that only the ring holds, or none. Nobody else can take a new hold of it, so a
    // count of one stays one; the fence orders the last holder's reads before the caller's writes.
    std::shared_ptr<T> take_free() const {
        for (const auto& kept : kept_) {
            if (kept.use_count() != 1) continue;
            std::atomic_thread_fence(std::memory_order_acquire);
            return kept;
        }
        return nullptr;
    }

    // Keeps `made` for later while there is room.
    void keep(const std::shared_ptr<T>& made) {
        if (kept_.size() < kept_at_most_) kept_.push_back(made);
    }

private:
    std::size_t kept_at_most_;
    std::vector<std::shared_ptr<T>> kept_;
};

}  // namespace quillmarsh::host::capture
