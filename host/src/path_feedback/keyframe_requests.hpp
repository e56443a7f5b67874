#pragma once

// Picture loss indications and full intra requests become one keyframe request per 200 ms at most;
// one that comes too early is kept until its time.

#include <atomic>
#include <optional>

#include "path_feedback/path_state.hpp"

namespace quillmarsh::host::path_feedback {

class KeyframeRequests {
public:
    explicit KeyframeRequests(std::atomic<bool>& request) : request_(request) {}

    void ask(Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> deadline() const { return deferred_; }

private:
    void raise_or_defer(Instant now);

    std::atomic<bool>& request_;
    std::optional<Instant> last_raised_;
    std::optional<Instant> deferred_;
};

}  // namespace quillmarsh::host::path_feedback
