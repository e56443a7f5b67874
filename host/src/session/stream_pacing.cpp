#include "session/stream_pacing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

constexpr std::size_t kBurst = 16;
constexpr std::uint32_t kFloorKbps = 1000;
constexpr std::uint64_t kLowMarkFloor = 49152, kHighMarkFloor = 262144;

std::uint32_t saturate(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// rate x factor, truncated to whole kbit/s.
std::uint32_t scaled(std::uint32_t rate, double factor) { return static_cast<std::uint32_t>(rate * factor); }

}  // namespace

std::uint32_t video_rate(const LossProtectionCells& cells, const StreamRateCells& limits) {
    const std::uint32_t share = cells.flexfec_share.load();
    const std::uint32_t cap = cells.path_rate_cap.load();
    const std::uint32_t path = cap == path_feedback::kNoRateLimit
                                   ? path_feedback::kNoRateLimit
                                   : saturating_round<std::uint32_t>(static_cast<double>(cap) * cells.path_rate_factor.load() / 1000);
    const std::uint64_t stream = std::min(limits.viewer_bitrate_limit.load(), limits.adaptive_bitrate_limit.load());
    return std::min(path, saturate(stream * 100 / (100 + share)));
}

void RtpPacing::start_frame(std::size_t packets, std::size_t frame_bytes) {
    start_ = clock_.now();
    const std::uint32_t share = cells_.flexfec_share.load();
    send_rate_ = saturate(static_cast<std::uint64_t>(video_rate(cells_, limits_)) * (100 + share) / 100);
    bursts_ = (packets + kBurst - 1) / kBurst;
    spread_ = std::chrono::duration<double>(0);
    if (packets <= kBurst || send_rate_ < 100) return;
    const double at_twice_rate = static_cast<double>(frame_bytes) * 8 / (2.0 * send_rate_ * 1000);
    const double interval_share = 0.75 / std::max<std::uint32_t>(limits_.frame_rate_limit.load(), 1);
    spread_ = std::chrono::duration<double>(std::isnan(at_twice_rate) ? interval_share : std::min(at_twice_rate, interval_share));
}

std::optional<runtime::Instant> RtpPacing::wait_before(std::size_t c) const {
    if (c == 0 || c % kBurst != 0 || spread_.count() == 0) return std::nullopt;
    const auto offset = spread_ * static_cast<double>(c / kBurst) / static_cast<double>(bursts_);
    return start_ + std::chrono::duration_cast<runtime::Duration>(offset);
}

bool VideoV1SendRate::admit(bool keyframe, std::uint64_t buffered_amount) {
    const auto now = clock_.now();
    const std::uint32_t viewer = limits_.viewer_bitrate_limit.load();
    const std::uint32_t before = rate_;
    bool changed = false;
    if (!in_use_) {
        in_use_ = true;
        rate_ = viewer;
        minimum_ = kFloorKbps;
        last_change_ = now;
        congested_ = keyframe_asked_ = false;
        changed = true;
    }
    const std::uint32_t ceiling = std::max(viewer, kFloorKbps);
    if (rate_ > ceiling) {
        rate_ = ceiling;
        changed = true;
    }
    buffered_ = buffered_amount;
    const std::uint64_t rate_bytes = static_cast<std::uint64_t>(rate_) * 1000 / 8;
    const std::uint64_t low = std::max<std::uint64_t>(rate_bytes * 2 / 100, kLowMarkFloor);
    const std::uint64_t high = std::max<std::uint64_t>(rate_bytes * 15 / 100, kHighMarkFloor);
    bool send = true;
    if (congested_ && (buffered_ > low || !keyframe)) {
        if (buffered_ <= low && !keyframe_asked_) {
            keyframe_asked_ = true;
            cells_.keyframe_request.store(true);
        }
        send = false;
    } else {
        congested_ = false;
        if (buffered_ > high) {
            congested_ = true;
            keyframe_asked_ = false;
            rate_ = std::max(minimum_, scaled(rate_, 0.7));
            last_change_ = now;
            send = false;
        } else if (buffered_ > low) {
            if (now - last_change_ >= std::chrono::milliseconds(200)) {
                rate_ = std::max(minimum_, scaled(rate_, 0.85));
                last_change_ = now;
            }
        } else if (rate_ < ceiling && now - last_change_ >= std::chrono::seconds(1)) {
            rate_ = std::min(ceiling, scaled(rate_, 1.08) + 250);
            last_change_ = now;
        }
    }
    if (changed || rate_ != before) limits_.adaptive_bitrate_limit.store(rate_);
    return send;
}

void VideoV1SendRate::frame_goes_to_rtp() {
    if (!in_use_) return;
    in_use_ = false;
    limits_.adaptive_bitrate_limit.store(path_feedback::kNoRateLimit);
    cells_.keyframe_request.store(true);
}

std::uint8_t flexfec_share_for(std::uint32_t lost, std::uint32_t media) {
    const double ratio = static_cast<double>(lost) / media;
    if (!std::isfinite(ratio)) return 10;
    const auto tens = saturating_round<std::uint32_t>((std::min(ratio, 1.0) * 400 + 10) / 10);
    return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(tens * 10, 10, 50));
}

void FlexFecEvaluation::after_rtp_frame() {
    const auto now = clock_.now();
    if (now - last_evaluation_ < std::chrono::seconds(1)) return;
    const std::uint32_t lost = cells_.lost_packets.exchange(0);
    const std::uint32_t media = media_sent_;
    const auto congested = cells_.last_congested();
    const bool recently_congested = congested && now - *congested <= std::chrono::seconds(2);
    if (media != 0 && !recently_congested) adjust(lost, media);
    media_sent_ = 0;
    last_evaluation_ = now;
}

void FlexFecEvaluation::adjust(std::uint32_t lost, std::uint32_t media) {
    const std::uint8_t reading = flexfec_share_for(lost, media);
    const std::uint8_t before = share_;
    if (reading > share_) {
        share_ = reading;
        lower_readings_ = 0;
    } else if (reading == share_) {
        lower_readings_ = 0;
    } else if (++lower_readings_ == 10) {
        lower_readings_ = 0;
        share_ = static_cast<std::uint8_t>(share_ - 10);
    }
    if (share_ == before) return;
    log::debug(kLog, "FlexFEC share").field("percent", static_cast<unsigned>(share_)).field("lost", lost).field("media_sent", media);
    cells_.flexfec_share.store(share_);
}

}  // namespace quillmarsh::host::session
