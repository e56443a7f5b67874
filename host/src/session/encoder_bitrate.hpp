#pragma once

// The video bitrate the `encode` thread keeps the encoder at, and how a change is put to the encoder.

#include <cstdint>
#include <optional>

#include "encode/video_encoder.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::session {

inline constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

struct BitrateInputs {
    std::uint32_t viewer_kbps = 0;
    std::uint32_t adaptive_kbps = kNoLimit;
    std::uint8_t flexfec_share = 0;
    std::uint32_t path_cap_kbps = kNoLimit;
    std::uint32_t path_factor = 1000;  // thousandths of the cap
    bool software = false;             // a software encoder's stream carries no FlexFEC share
};

// min(cap x factor, min(viewer, adaptive) / (1 + share)), in kbit/s.
std::uint32_t target_bitrate_kbps(const BitrateInputs& inputs);

// Keeps what the encoder really runs at: a refused change leaves the old value and is tried again at
// most once a second, warned about once per value.
class BitrateChanger {
public:
    explicit BitrateChanger(std::uint32_t applied_kbps) : applied_(applied_kbps) {}

    // True when a software encoder took a new value, which needs a keyframe to show.
    bool apply(encode::VideoEncoder& encoder, std::uint32_t target_kbps, runtime::Instant now);
    std::uint32_t applied() const { return applied_; }

private:
    std::uint32_t applied_;
    std::optional<runtime::Instant> last_failure_;
    std::optional<std::uint32_t> warned_value_;
};

}  // namespace quillmarsh::host::session
