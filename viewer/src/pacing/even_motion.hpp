#pragma once

// Even motion: decoded pictures wait in a short queue and are shown at the display's refresh on a smoothed
// timeline (their RTP times plus an adaptive playout delay), so network and decoder jitter do not reach the
// screen. Pure: the video thread hands in the instants and the display's timing.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::viewer::pacing {

inline constexpr std::uint64_t kNoDelay = std::numeric_limits<std::uint64_t>::max();

// The mode and the current smoothing delay, read by the statistics and set by the settings.
struct EvenMotionShared {
    std::atomic<bool> even_motion{true};
    std::atomic<std::uint64_t> even_delay_us{kNoDelay};
};
EvenMotionShared& even_motion_shared();

// What the display reports: its refresh period and a recent vertical blank.
struct DisplayTiming {
    std::chrono::nanoseconds refresh_period{0};
    Instant vblank;
};

struct PendingPicture {
    Instant due;
    std::size_t slot = 0;
    std::uint32_t rtp = 0;
};

class EvenMotion {
public:
    EvenMotion(Instant run_start, EvenMotionShared& shared);

    // When the loop should wake next; the display timing is asked for at most every 500 ms.
    Instant wake_time(Instant now, const std::function<std::optional<DisplayTiming>()>& query_timing);

    // A decoded picture uploaded into `slot`; gives the slots of pictures pushed out of the queue.
    std::vector<std::size_t> queue_picture(Instant now, std::size_t slot, std::uint32_t rtp);

    struct Choice {
        std::optional<PendingPicture> shown;
        std::vector<std::size_t> skipped;  // slots given back
    };
    // The presentation step at a refresh.
    Choice choose(Instant now);

    // The oldest waiting picture's slot, when the decoder needs a surface and none is free.
    std::optional<std::size_t> take_oldest();

    // A new connection, instant mode, a new decoder or a decode error; gives back the waiting slots.
    std::vector<std::size_t> full_reset();

    std::chrono::nanoseconds refresh_period() const { return refresh_period_; }
    double offset_ms() const { return offset_; }
    double buffer_ms() const { return buffer_ms_; }
    double frame_interval_ms() const { return frame_interval_; }
    double present_interval_ms() const { return present_interval_; }
    std::uint64_t shown() const { return shown_; }
    std::uint64_t skipped() const { return skipped_; }
    std::uint64_t late() const { return late_; }
    std::size_t pending() const { return pending_.size(); }

private:
    double ms_since_start(Instant t) const;
    void timeline_reset();
    void minute_report(Instant now);

    Instant run_start_;
    EvenMotionShared& shared_;
    std::optional<Instant> last_timing_query_;
    std::chrono::nanoseconds refresh_period_{16'667'000};
    std::optional<Instant> last_vblank_;
    bool has_last_rtp_ = false;
    std::uint32_t last_rtp_ = 0;
    std::uint64_t media_ticks_ = 0;
    struct Sample {
        double arrival_ms, lateness_ms;
    };
    std::deque<Sample> samples_;
    bool has_offset_ = false;
    double offset_ = 0;
    std::optional<double> hold_since_;
    bool decaying_ = false;
    double last_update_ms_ = 0;
    std::uint64_t late_ = 0, late_reported_ = 0;
    double max_late_ = 0;
    double last_late_report_ms_ = 0;
    double buffer_ms_ = 0;
    double frame_interval_ = 16.667;
    bool has_prev_rtp_ = false;
    std::uint32_t prev_rtp_ = 0;
    double present_interval_ = 16.667;
    std::optional<Instant> last_present_;
    std::deque<PendingPicture> pending_;
    std::uint64_t shown_ = 0, skipped_ = 0;
    std::optional<Instant> last_report_;
    std::uint64_t shown_reported_ = 0, skipped_reported_ = 0;
};

}  // namespace quillmarsh::viewer::pacing
