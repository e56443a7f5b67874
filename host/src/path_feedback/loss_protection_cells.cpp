#include "path_feedback/loss_protection_cells.hpp"

namespace quillmarsh::host::path_feedback {

std::optional<Instant> LossProtectionCells::last_congested() const {
    std::lock_guard lock(path_mutex);
    return path.started ? path.last_congested : std::nullopt;
}

std::shared_ptr<LossProtectionCells> make_loss_protection_cells() { return std::make_shared<LossProtectionCells>(); }

}  // namespace quillmarsh::host::path_feedback
