#pragma once

// Matches the host's acknowledgement to the one probe of its input worker that is outstanding.

#include <optional>

namespace quillmarsh::viewer::session {

struct ProbeReplyMatcher {
    bool pending = false;
    double sent_at = 0;  // ms on the sender's clock

    // The round trip when the reply belongs to the outstanding probe (which it then clears).
    std::optional<double> take_reply(double reply_sent_at, double now);
};

}  // namespace quillmarsh::viewer::session
