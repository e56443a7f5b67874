#include "pacing/even_motion.hpp"

#include <algorithm>
#include <cmath>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::pacing {
namespace {

constexpr log::Target kLog{"quillmarsh_client::pacing"};
constexpr std::size_t kMaxPending = 5;
constexpr std::uint32_t kMaxRtpStep = 450'000;  // 5 s at 90 kHz
constexpr double kMaxSmoothingMs = 33;
using namespace std::chrono_literals;

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::chrono::nanoseconds from_ms(double v) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(v * 1e6)));
}

std::uint64_t saturated_us(double buffer_ms) {
    const double us = std::max(buffer_ms, 0.0) * 1000.0;
    if (!(us < 18446744073709551615.0)) return kNoDelay;
    return static_cast<std::uint64_t>(us);
}

}  // namespace

EvenMotionShared& even_motion_shared() {
    static EvenMotionShared shared;
    return shared;
}

EvenMotion::EvenMotion(Instant run_start, EvenMotionShared& shared) : run_start_(run_start), shared_(shared) {}

double EvenMotion::ms_since_start(Instant t) const { return ms(t - run_start_); }

Instant EvenMotion::wake_time(Instant now, const std::function<std::optional<DisplayTiming>()>& query_timing) {
    if (!last_timing_query_ || now - *last_timing_query_ >= 500ms) {
        last_timing_query_ = now;
        if (auto timing = query_timing()) {
            if (timing->refresh_period >= 2ms && timing->refresh_period <= 34ms) {
                refresh_period_ = timing->refresh_period;
                last_vblank_ = timing->vblank;
            }
        }
    }
    if (!last_vblank_) return now + refresh_period_;
    const auto p = std::max<std::chrono::nanoseconds>(refresh_period_, 1ms);
    const Instant t = now + 3ms;
    Instant target;
    if (*last_vblank_ <= t) {
        target = *last_vblank_ + ((t - *last_vblank_) / p + 1) * p;
    } else {
        target = *last_vblank_ - ((*last_vblank_ - t) / p) * p;
    }
    const Instant wake = target - 3ms;
    return wake > now ? wake : now;
}

void EvenMotion::timeline_reset() {
    has_last_rtp_ = false;
    has_offset_ = false;
    decaying_ = false;
    media_ticks_ = 0;
    samples_.clear();
    hold_since_.reset();
    buffer_ms_ = 0;
}

std::vector<std::size_t> EvenMotion::full_reset() {
    timeline_reset();
    has_prev_rtp_ = false;
    std::vector<std::size_t> freed;
    for (const auto& p : pending_) freed.push_back(p.slot);
    pending_.clear();
    return freed;
}

std::vector<std::size_t> EvenMotion::queue_picture(Instant now, std::size_t slot, std::uint32_t rtp) {
    if (has_last_rtp_) {
        const std::uint32_t step = rtp - last_rtp_;
        if (step <= kMaxRtpStep) {
            media_ticks_ += step;
        } else {
            timeline_reset();  // a host restart or a backward step
        }
    }
    last_rtp_ = rtp;
    has_last_rtp_ = true;

    const double a = ms_since_start(now);
    const double m = static_cast<double>(media_ticks_) / 90.0;
    const double d = a - m;
    if (has_offset_ && d > offset_ + 0.5) {
        late_ += 1;
        max_late_ = std::max(max_late_, d - offset_);
    }
    samples_.push_back({a, d});
    while (samples_.size() > 1 && a - samples_.front().arrival_ms > 2000) samples_.pop_front();
    double lo = samples_.front().lateness_ms, hi = lo;
    for (const auto& s : samples_) {
        lo = std::min(lo, s.lateness_ms);
        hi = std::max(hi, s.lateness_ms);
    }
    const double want = lo + std::min(hi - lo, kMaxSmoothingMs);

    double o = offset_;
    if (!has_offset_ || want > offset_ + 0.5) {
        hold_since_.reset();
        decaying_ = false;
        o = std::min(want + 2, lo + kMaxSmoothingMs);
    } else {
        const double slack = decaying_ ? 0 : 4;
        if (offset_ <= want + 2 + slack) {
            hold_since_.reset();
            decaying_ = false;
        } else {
            if (!hold_since_) hold_since_ = a;
            if (a - *hold_since_ >= 4000) {
                decaying_ = true;
                o = std::max(want + 2, offset_ - 0.25 * std::max(a - last_update_ms_, 0.0));
            }
        }
    }
    // Pictures that now come earlier than any before (the first came late) lower the ceiling at once:
    // held above it, each would wait longer than the queue holds and be pushed out unshown.
    o = std::min(o, lo + kMaxSmoothingMs);
    has_offset_ = true;
    buffer_ms_ = o - lo;
    shared_.even_delay_us.store(saturated_us(buffer_ms_), std::memory_order_relaxed);
    offset_ = o;
    last_update_ms_ = a;

    if (a - last_late_report_ms_ >= 60000) {
        if (late_ > late_reported_) {
            log::info(kLog, "even motion: +{:.0f} ms, {} pictures late in the last minute (up to {:.0f} ms)", buffer_ms_,
                      late_ - late_reported_, max_late_);
        }
        late_reported_ = late_;
        max_late_ = 0;
        last_late_report_ms_ = a;
    }

    Instant due = run_start_ + from_ms(std::max(m + o, 0.0));
    if (due <= now) due = now;

    if (has_prev_rtp_) {
        const double i = static_cast<double>(static_cast<std::int32_t>(rtp - prev_rtp_)) / 90.0;
        if (i > 1 && i < 100) frame_interval_ = 0.1 * i + 0.9 * frame_interval_;
    }
    prev_rtp_ = rtp;
    has_prev_rtp_ = true;

    pending_.push_back({due, slot, rtp});
    std::vector<std::size_t> freed;
    while (pending_.size() > kMaxPending) {
        freed.push_back(pending_.front().slot);
        pending_.pop_front();
        skipped_ += 1;
    }
    return freed;
}

std::optional<std::size_t> EvenMotion::take_oldest() {
    if (pending_.empty()) return std::nullopt;
    const std::size_t slot = pending_.front().slot;
    pending_.pop_front();
    skipped_ += 1;
    return slot;
}

EvenMotion::Choice EvenMotion::choose(Instant now) {
    if (last_present_) {
        const double x = ms(now - *last_present_);
        if (x > 1 && x < 50) present_interval_ = 0.1 * x + 0.9 * present_interval_;
    }
    last_present_ = now;
    std::size_t k = 0;
    while (k < pending_.size() && pending_[k].due <= now) ++k;
    Choice choice;
    for (std::size_t i = 0; i + 1 < k; ++i) {
        choice.skipped.push_back(pending_.front().slot);
        pending_.pop_front();
        skipped_ += 1;
    }
    Instant limit = now;
    if (frame_interval_ * 0.75 <= present_interval_) limit = now + from_ms(present_interval_ / 2);
    if (!pending_.empty() && (k >= 1 || pending_.front().due <= limit)) {
        choice.shown = pending_.front();
        pending_.pop_front();
        shown_ += 1;
    }
    minute_report(now);
    return choice;
}

void EvenMotion::minute_report(Instant now) {
    if (!last_report_) last_report_ = now;
    if (now - *last_report_ < 60s) return;
    const std::uint64_t s = shown_ - shown_reported_, k = skipped_ - skipped_reported_;
    if (s != 0) {
        log::info(kLog,
                  "even motion, last minute: {} pictures shown at the display's refresh, {} skipped for newer pictures "
                  "or to keep the decoded queue bounded",
                  s, k);
    }
    shown_reported_ = shown_;
    skipped_reported_ = skipped_;
    last_report_ = now;
}

}  // namespace quillmarsh::viewer::pacing
