#pragma once

// The cells the loss-protection layers share with the stream task and the encoder thread: made once
// per session, handed to the interceptor chain and to the stream's controls.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "path_feedback/path_state.hpp"

namespace quillmarsh::host::path_feedback {

// A rate cap that limits nothing.
inline constexpr std::uint32_t kNoRateLimit = std::numeric_limits<std::uint32_t>::max();

struct LossProtectionCells {
    std::atomic<std::uint8_t> flexfec_share{0};             // percent; the stream task writes it
    std::atomic<bool> keyframe_request{false};              // raised here, cleared by the encoder thread
    std::atomic<std::uint32_t> lost_packets{0};             // newly NACKed; taken with an exchange
    std::atomic<std::uint32_t> path_rate_cap{kNoRateLimit};  // kbit/s
    std::atomic<std::uint32_t> video_bitrate{0};            // kbit/s, the encoder thread's target
    std::atomic<std::uint32_t> path_rate_factor{1000};      // thousandths

    mutable std::mutex path_mutex;  // held briefly, never across a wait
    PathState path;

    // PathState's last congested time, when the state is started.
    std::optional<Instant> last_congested() const;
    // The path rate cap while the path queues (a queue over the congestion mark within the last 2 s),
    // else no limit: what paces file downloads, so that one past blip does not hold them at the cap
    // for good. The encoder keeps the cap itself.
    std::uint32_t rate_limit_while_queueing(Instant now) const;
};

std::shared_ptr<LossProtectionCells> make_loss_protection_cells();

}  // namespace quillmarsh::host::path_feedback
