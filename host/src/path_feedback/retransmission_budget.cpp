#include "path_feedback/retransmission_budget.hpp"

#include <cmath>

#include "path_feedback/path_log.hpp"

namespace quillmarsh::host::path_feedback {

bool RetransmissionBudget::allow(std::uint32_t rate_kbps, std::uint32_t size, Instant now) {
    const double per_second = static_cast<double>(rate_kbps) * 1000 / 8 * 0.15;
    const double cap = per_second * 0.1;
    const double elapsed = last_refill_ ? std::chrono::duration<double>(now - *last_refill_).count() : 0.1;
    last_refill_ = now;
    const double filled = budget_ + per_second * elapsed;
    budget_ = std::isnan(filled) ? cap : std::min(cap, filled);
    const bool fits = budget_ >= size;
    if (fits) {
        budget_ -= size;
        ++resent_;
    } else {
        ++skipped_;
    }
    report_full(now);
    return fits;
}

void RetransmissionBudget::report_full(Instant now) {
    if (skipped_ == 0) return;
    if (last_full_message_ && now - *last_full_message_ < std::chrono::seconds(5)) return;
    log::info(kLog, "the path is full: resent {} lost packets, skipped {} (the viewer asks for a keyframe instead)", resent_,
              skipped_);
    last_full_message_ = now;
    resent_ = skipped_ = 0;
}

}  // namespace quillmarsh::host::path_feedback
