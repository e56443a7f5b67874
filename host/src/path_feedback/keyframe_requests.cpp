#include "path_feedback/keyframe_requests.hpp"

namespace quillmarsh::host::path_feedback {
namespace {

constexpr auto kSpacing = std::chrono::milliseconds(200);

}  // namespace

void KeyframeRequests::ask(Instant now) {
    if (request_.load()) return;
    raise_or_defer(now);
}

void KeyframeRequests::handle_timeout(Instant now) {
    if (!deferred_ || now < *deferred_) return;
    deferred_.reset();
    if (!request_.load()) raise_or_defer(now);
}

void KeyframeRequests::raise_or_defer(Instant now) {
    if (!last_raised_ || now - *last_raised_ >= kSpacing) {
        request_.store(true);
        last_raised_ = now;
        deferred_.reset();
    } else {
        deferred_ = *last_raised_ + kSpacing;
    }
}

}  // namespace quillmarsh::host::path_feedback
