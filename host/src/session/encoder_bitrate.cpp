#include "session/encoder_bitrate.hpp"

#include <algorithm>
#include <cmath>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};
constexpr auto kRetryInterval = std::chrono::seconds(1);

}  // namespace

std::uint32_t target_bitrate_kbps(const BitrateInputs& in) {
    const std::uint64_t divisor = in.software ? 100 : 100 + std::uint64_t{in.flexfec_share};
    const std::uint64_t budget = std::min<std::uint64_t>(
        std::uint64_t{std::min(in.viewer_kbps, in.adaptive_kbps)} * 100, kNoLimit);
    std::uint64_t cap = kNoLimit;
    if (in.path_cap_kbps != kNoLimit) {
        const double scaled = std::round(static_cast<double>(in.path_factor) / 1000.0 * in.path_cap_kbps);
        cap = static_cast<std::uint64_t>(std::clamp(scaled, 0.0, static_cast<double>(kNoLimit)));
    }
    return static_cast<std::uint32_t>(std::min(cap, budget / divisor));
}

bool BitrateChanger::apply(encode::VideoEncoder& encoder, std::uint32_t target_kbps, runtime::Instant now) {
    if (target_kbps == applied_) return false;
    if (last_failure_ && now - *last_failure_ < kRetryInterval) return false;
    if (auto changed = encoder.set_bitrate(target_kbps); !changed) {
        last_failure_ = now;
        if (warned_value_ != target_kbps) {
            warned_value_ = target_kbps;
            log::warn(kLog, "bitrate change failed: {}", changed.error().message());
        }
        return false;
    }
    applied_ = target_kbps;
    last_failure_.reset();
    warned_value_.reset();
    return encoder.is_software();
}

}  // namespace quillmarsh::host::session
