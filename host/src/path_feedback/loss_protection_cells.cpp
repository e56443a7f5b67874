#include "path_feedback/loss_protection_cells.hpp"

namespace quillmarsh::host::path_feedback {

std::optional<Instant> LossProtectionCells::last_congested() const {
    std::lock_guard lock(path_mutex);
    return path.started ? path.last_congested : std::nullopt;
}

std::uint32_t LossProtectionCells::rate_limit_while_queueing(Instant now) const {
    constexpr auto kQueueingAfterEpisode = std::chrono::seconds(2);
    {
        std::lock_guard lock(path_mutex);
        const bool queueing = path.started && path.last_congested && now - *path.last_congested < kQueueingAfterEpisode;
        if (!queueing) return kNoRateLimit;
    }
    return path_rate_cap.load();
}

std::shared_ptr<LossProtectionCells> make_loss_protection_cells() { return std::make_shared<LossProtectionCells>(); }

}  // namespace quillmarsh::host::path_feedback
