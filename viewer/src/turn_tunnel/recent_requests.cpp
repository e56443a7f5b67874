#include "turn_tunnel/recent_requests.hpp"

#include <algorithm>

namespace quillmarsh::viewer::turn_tunnel {

bool RecentRequests::admit(std::span<const std::uint8_t> message, runtime::Instant now) {
    if (message.size() < 20 || message[0] > 0x3F) return true;
    const bool not_request = (message[0] & 0x01) != 0 || (message[1] & 0x10) != 0;
    if (not_request) return true;
    TransactionId id;
    std::copy_n(message.begin() + 8, id.size(), id.begin());
    auto known = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.id == id; });
    if (known != seen_.end()) return now - known->first >= kRepeatWindow;
    if (seen_.size() == kRemembered) seen_.pop_front();
    seen_.push_back({id, now});
    return true;
}

}  // namespace quillmarsh::viewer::turn_tunnel
