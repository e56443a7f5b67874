#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::viewer::turn_tunnel {

// The last 64 STUN requests one connection wrote. The stack retransmits as over UDP; a copy soon after
// the first is dropped, a later one is written, since the first answer may have been lost on the
// loopback leg and the server answers retransmissions.
class RecentRequests {
public:
    static constexpr std::size_t kRemembered = 64;
    static constexpr std::chrono::seconds kRepeatWindow{1};

    // True when `message` is to be written to the server.
    bool admit(std::span<const std::uint8_t> message, runtime::Instant now);

private:
    using TransactionId = std::array<std::uint8_t, 12>;
    struct Seen {
        TransactionId id;
        runtime::Instant first;
    };
    std::deque<Seen> seen_;  // oldest first
};

}  // namespace quillmarsh::viewer::turn_tunnel
