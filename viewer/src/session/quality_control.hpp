#pragma once

// The bitrate and stream height the viewer asks the host for, decided once per statistics window.

#include <cstdint>
#include <limits>
#include <optional>

#include "quillmarsh/runtime/clock.hpp"
#include "session/shared_state.hpp"

namespace quillmarsh::viewer::session {

// The bitrate a height needs at a frame rate (kbit/s), before any cap.
std::uint32_t ladder_kbps(std::uint32_t height, std::uint32_t fps);

class RateControl {
public:
    // True when the target changed.
    bool update(std::optional<double> loss, std::optional<double> rtt_ms, bool used);

    bool cut_active = false;
    std::uint32_t cut_from_kbps = 0;
    double min_rtt_ms = std::numeric_limits<double>::infinity();
    std::uint32_t ceiling_kbps = 0;
    std::uint32_t target_kbps = 0;
    std::uint32_t hold = 1;
    std::uint32_t severe_run = 0;
    std::uint32_t congested_run = 0;
    std::uint32_t growth_run = 0;
    std::uint32_t clean_run = 0;
    bool probing = true;
    bool congested = false;
    bool severe = false;
};

struct LadderSigns {
    bool clean_near = false;
    bool well_below = false;
    bool severe_low = false;
    bool encoder_bound = false;
};

class ResolutionLadder {
public:
    std::uint32_t decide(std::uint32_t height, std::uint32_t max_height, const LadderSigns& signs);

    bool trial = false;
    std::uint32_t trial_windows = 0;
    bool capped = false;
    std::uint32_t cap_height = 0;
    std::uint32_t up_run = 0;
    std::uint32_t down_run = 0;
    std::uint32_t encoder_run = 0;
    std::uint32_t cooldown = 10;
    std::uint32_t up_wait = 30;
};

// The first target for a first ceiling.
std::uint32_t first_target_kbps(std::uint32_t ceiling_kbps);

struct WindowMeasures {
    std::optional<double> loss;
    std::optional<double> rtt_ms;
    std::uint32_t kbps = 0;
    std::uint32_t fps = 0;
};

class QualityController {
public:
    QualityController(LiveSession session, std::uint32_t max_kbps, std::uint32_t first_ceiling_kbps);
    void update(const WindowMeasures& window);

    const RateControl& rate() const { return rate_; }
    const ResolutionLadder& ladder() const { return ladder_; }

private:
    std::uint32_t ceiling_for(std::uint32_t height) const;
    // Stores a new ceiling; true when it lowered the target.
    bool set_ceiling(std::uint32_t ceiling);

    LiveSession session_;
    std::uint32_t max_kbps_;
    RateControl rate_;
    ResolutionLadder ladder_;
};

// The once-a-minute summary line of the video path.
struct VideoCounters {
    std::uint64_t fec_recovered = 0;
    std::uint64_t given_up = 0;
    std::uint64_t dropped = 0;
};

class VideoMinuteLog {
public:
    VideoMinuteLog(runtime::Instant now, VideoCounters counters) : began_(now), base_(counters) {}
    void record(runtime::Instant now, const WindowMeasures& window, VideoCounters counters);

private:
    runtime::Instant began_;
    VideoCounters base_;
    std::uint64_t fps_sum_ = 0, kbps_sum_ = 0, windows_ = 0;
    double worst_loss_ = 0, worst_rtt_ = 0;
};

}  // namespace quillmarsh::viewer::session
