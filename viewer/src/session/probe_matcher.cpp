#include "session/probe_matcher.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::viewer::session {

std::optional<double> ProbeReplyMatcher::take_reply(double reply_sent_at, double now) {
    if (!std::isfinite(reply_sent_at) || !std::isfinite(now) || !pending) return std::nullopt;
    if (reply_sent_at != sent_at) return std::nullopt;
    if (now - reply_sent_at >= 5000) return std::nullopt;  // stale: stays pending
    pending = false;
    return std::max(now - reply_sent_at, 0.0);
}

}  // namespace quillmarsh::viewer::session
