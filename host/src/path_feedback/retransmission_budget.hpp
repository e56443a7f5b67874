#pragma once

// Resends may use 15 % of the path's rate, with at most 100 ms of it saved up; what does not fit is
// dropped, and the viewer asks for a keyframe instead.

#include <cstdint>
#include <optional>

#include "path_feedback/path_state.hpp"

namespace quillmarsh::host::path_feedback {

class RetransmissionBudget {
public:
    // `rate_kbps` is the path rate cap, or the session's maximum while the cap limits nothing.
    // True when a resend of `size` bytes (network overhead included) may leave.
    bool allow(std::uint32_t rate_kbps, std::uint32_t size, Instant now);

private:
    void report_full(Instant now);

    double budget_ = 0;  // bytes
    std::optional<Instant> last_refill_;
    std::uint32_t resent_ = 0, skipped_ = 0;
    std::optional<Instant> last_full_message_;
};

}  // namespace quillmarsh::host::path_feedback
