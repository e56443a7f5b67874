#include "session/quality_control.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
constexpr std::uint32_t kMaxKbps = 100000;
constexpr std::array<std::uint32_t, 5> kLadder{480, 720, 1080, 1440, 2160};

using u64 = std::uint64_t;

std::string optional_text(const std::optional<double>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

std::uint32_t ladder_kbps(std::uint32_t height, std::uint32_t fps) {
    static constexpr std::array<std::pair<double, double>, 6> kPoints{
        {{360, 2000}, {480, 4500}, {720, 10000}, {1080, 20000}, {1440, 40000}, {2160, 80000}}};
    double rate = kPoints.back().second;
    if (height <= kPoints.front().first) {
        rate = kPoints.front().second;
    } else {
        for (std::size_t i = 1; i < kPoints.size(); ++i) {
            if (height < kPoints[i].first) {
                const auto [h0, r0] = kPoints[i - 1];
                const auto [h1, r1] = kPoints[i];
                rate = r0 + (height - h0) * (r1 - r0) / (h1 - h0);
                break;
            }
        }
    }
    const double factor = fps <= 30 ? 0.6 : fps <= 60 ? 1.0 : fps <= 90 ? 1.25 : 1.5;
    return static_cast<std::uint32_t>(std::round(rate * factor));
}

std::uint32_t first_target_kbps(std::uint32_t ceiling) {
    return std::min<std::uint32_t>({25000, ceiling, std::max<std::uint32_t>(10000, static_cast<std::uint32_t>(u64{2} * ceiling / 3))});
}

bool RateControl::update(std::optional<double> loss, std::optional<double> rtt, bool used) {
    if (rtt) min_rtt_ms = std::min(min_rtt_ms, *rtt);
    if (!loss) {
        congested = severe = false;
        return false;
    }
    const bool is_congested = *loss > 0.02 || (rtt && *rtt > std::max(3 * min_rtt_ms, 150.0));
    const bool is_severe = *loss > 0.08 || (rtt && *rtt > std::max(4 * min_rtt_ms, 300.0));
    const bool clean = *loss < 0.005 && !is_congested;
    severe_run = is_severe ? severe_run + 1 : 0;
    clean_run = clean ? clean_run + 1 : 0;
    congested = is_congested;
    severe = is_severe;
    if (is_congested) probing = false;

    if (severe_run >= 2 && target_kbps >= 1501) {
        cut_active = true;
        cut_from_kbps = target_kbps;
        hold = 2;
        severe_run = congested_run = growth_run = 0;
        target_kbps = std::max<std::uint32_t>(target_kbps / 2, 1500);
        return true;
    }
    if (hold > 0) {
        --hold;
        return false;
    }
    congested_run = is_congested ? congested_run + 1 : 0;
    if (!clean) {
        growth_run = 0;
    } else if (used) {
        ++growth_run;
    }
    const std::uint32_t goal =
        cut_active ? std::min(static_cast<std::uint32_t>(u64{cut_from_kbps} * 9 / 10), ceiling_kbps) : ceiling_kbps;
    if (!probing && clean_run >= 5 && target_kbps < goal) probing = true;
    if (target_kbps >= goal) probing = false;

    std::uint32_t next;
    if (congested_run >= 2) {
        const std::uint32_t floor =
            std::min(ceiling_kbps, std::max<std::uint32_t>(2000, static_cast<std::uint32_t>(u64{ceiling_kbps} * 35 / 100)));
        next = std::min(ceiling_kbps, std::max(static_cast<std::uint32_t>(u64{target_kbps} * 4 / 5), std::min(target_kbps, floor)));
        if (next < target_kbps) {
            cut_active = true;
            cut_from_kbps = target_kbps;
            clean_run = 0;
        }
    } else if (probing && growth_run > 0) {
        next = std::min(static_cast<std::uint32_t>(u64{target_kbps} * 5 / 4), goal);
    } else if (growth_run >= 8) {
        next = std::min(static_cast<std::uint32_t>(u64{target_kbps} * 6 / 5), ceiling_kbps);
    } else {
        next = std::min(target_kbps, ceiling_kbps);
    }
    if (next == target_kbps) return false;
    if (next >= goal) probing = false;
    congested_run = growth_run = 0;
    target_kbps = next;
    return true;
}

std::uint32_t ResolutionLadder::decide(std::uint32_t h, std::uint32_t max_h, const LadderSigns& signs) {
    bool in_trial = false;
    if (trial) {
        ++trial_windows;
        if (trial_windows >= 60) {
            trial = false;
            up_wait = 30;
        }
        in_trial = trial;
    }
    if (cooldown > 0 && !signs.severe_low) {
        --cooldown;
        return h;
    }
    cooldown = 0;
    up_run = signs.clean_near && !signs.encoder_bound ? up_run + 1 : 0;
    down_run = signs.well_below || signs.severe_low ? down_run + 1 : 0;
    encoder_run = signs.encoder_bound ? encoder_run + 1 : 0;

    const std::uint32_t limit = capped ? std::min(cap_height - 1, max_h) : max_h;
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t step : kLadder) {
        if (step < limit) candidates.push_back(step);
    }
    if (limit == max_h) candidates.push_back(max_h);

    std::uint32_t chosen = h;
    if (down_run >= 6 || encoder_run >= 10 || signs.severe_low) {
        auto below = std::find_if(candidates.rbegin(), candidates.rend(), [&](std::uint32_t c) { return c < h; });
        if (below == candidates.rend()) {
            trial = false;
            return h;
        }
        chosen = *below;
        if (encoder_run >= 10) {
            cap_height = capped ? std::min(h, cap_height) : h;
            capped = true;
        } else if (in_trial && trial_windows < 40) {
            up_wait = std::min<std::uint32_t>(2 * up_wait, 120);
        }
        trial = false;
    } else if (up_run >= up_wait) {
        auto above = std::find_if(candidates.begin(), candidates.end(), [&](std::uint32_t c) { return c > h; });
        if (above == candidates.end()) return h;
        chosen = *above;
        trial = true;
        trial_windows = 0;
    }
    if (chosen != h) {
        up_run = down_run = encoder_run = 0;
        cooldown = 2;
    }
    return chosen;
}

QualityController::QualityController(LiveSession session, std::uint32_t max_kbps, std::uint32_t first_ceiling_kbps)
    : session_(std::move(session)), max_kbps_(max_kbps) {
    rate_.ceiling_kbps = first_ceiling_kbps;
    rate_.target_kbps = first_target_kbps(first_ceiling_kbps);
}

std::uint32_t QualityController::ceiling_for(std::uint32_t height) const {
    const SessionShared& shared = *session_.shared;
    std::uint32_t c = ladder_kbps(height, shared.fps.load());
    c = std::min({c, max_kbps_, shared.host_max_kbps.load(), shared.bitrate_cap.load()});
    return std::clamp<std::uint32_t>(c, kMinKbps, kMaxKbps);
}

bool QualityController::set_ceiling(std::uint32_t ceiling) {
    if (ceiling > rate_.ceiling_kbps) {
        rate_.probing = true;
        rate_.cut_active = false;
    }
    rate_.ceiling_kbps = ceiling;
    if (rate_.target_kbps <= ceiling) return false;
    rate_.target_kbps = ceiling;
    return true;
}

void QualityController::update(const WindowMeasures& w) {
    SessionShared& shared = *session_.shared;
    const std::uint32_t limit = shared.display_height_limit.load();
    const std::uint32_t h = limit == 0 ? session_.requested_height->load() : std::min(session_.requested_height->load(), limit);
    bool changed = set_ceiling(ceiling_for(h));

    const u64 path_kbps = shared.host_path_kbps.load();
    const bool used = u64{2} * w.kbps >= std::min<u64>(rate_.target_kbps, path_kbps);
    const bool rate_changed = rate_.update(w.loss, w.rtt_ms, used);
    if (rate_changed) {
        log::debug(kLog, "bitrate {} kbit/s (loss {}, rtt {})", rate_.target_kbps, optional_text(w.loss), optional_text(w.rtt_ms));
    }
    changed = changed || rate_changed;
    const std::uint32_t fps = std::max<std::uint32_t>(1, shared.fps.load());

    if (w.loss && shared.adaptive_resolution.load() && (used || rate_.congested)) {
        // Every product in 64 bits: a host path rate near the u32 maximum must not wrap into a low one.
        const u64 c = rate_.ceiling_kbps, t = rate_.target_kbps, p = path_kbps;
        const std::uint32_t height_cap = shared.height_cap.load();
        const std::uint32_t max_h = limit == 0 ? height_cap : std::min(limit, height_cap);
        const bool cut_below = rate_.cut_active && rate_.cut_from_kbps < c;
        bool host_low = false, clean_near = false, cut_check = cut_below;
        if (t * 10 < c * 9 || p * 10 < c * 9 || rate_.congested) {
            host_low = p * 100 < c * 55;
            cut_check = rate_.congested || cut_below;
        } else {
            clean_near = *w.loss < 0.005;
        }
        LadderSigns signs;
        signs.clean_near = clean_near;
        signs.well_below = host_low || (cut_check && t * 100 < c * 55);
        signs.severe_low = rate_.severe && t <= std::max<u64>(1500, c * 35 / 100);
        const std::uint32_t encode_x10 = shared.host_encode_ms_x10.load();
        signs.encoder_bound = w.fps >= 10 && u64{w.fps} * 5 < u64{fps} * 4 && encode_x10 != kUnknown &&
                              w.fps * (encode_x10 / 10.0) > 850;
        const std::uint32_t new_h = ladder_.decide(h, max_h, signs);
        if (new_h != h) {
            std::string reason;
            if (new_h > h) {
                reason = "path healthy";
            } else {
                std::vector<std::string> parts;
                if (*w.loss >= 0.005) parts.push_back(fmt::format("loss {:.1f} %", *w.loss * 100));
                if (w.rtt_ms && rate_.congested) parts.push_back(fmt::format("RTT {:.0f} ms", *w.rtt_ms));
                if (signs.encoder_bound) parts.push_back(fmt::format("host encode {:.0f} ms", encode_x10 / 10.0));
                if (host_low) parts.push_back(fmt::format("the host measured the path at {} kbit/s", p));
                if (parts.empty() && cut_below) parts.push_back("held below an earlier cut");
                reason = fmt::format("{}", fmt::join(parts, ", "));
            }
            log::info(kLog, "resolution {}p → {}p ({})", h, new_h, reason);
            set_ceiling(ceiling_for(new_h));
            const std::uint32_t ask = new_h < max_h ? new_h : height_cap;
            session_.requested_height->store(ask);
            session_.requested_kbps->store(rate_.target_kbps);
            queue_control(session_, records::control::Quality{
                                        .max_height = ask, .max_fps = fps, .max_bitrate_kbps = rate_.target_kbps, .reason = reason});
            return;
        }
    }
    if (changed) {
        session_.requested_kbps->store(rate_.target_kbps);
        queue_control(session_, records::control::Quality{.max_height = session_.requested_height->load(),
                                                          .max_fps = fps,
                                                          .max_bitrate_kbps = rate_.target_kbps});
    }
}

void VideoMinuteLog::record(runtime::Instant now, const WindowMeasures& w, VideoCounters counters) {
    fps_sum_ += w.fps;
    kbps_sum_ += w.kbps;
    ++windows_;
    worst_loss_ = std::max(worst_loss_, w.loss.value_or(0));
    worst_rtt_ = std::max(worst_rtt_, w.rtt_ms.value_or(0));
    if (now - began_ < std::chrono::seconds(60)) return;
    const auto grown = [](std::uint64_t now_value, std::uint64_t base) { return now_value > base ? now_value - base : 0; };
    log::info(kLog,
              "video, last minute: {} fps, {} kbit/s, worst loss {:.1f} % a second, {} packets rebuilt by FEC, {} frames "
              "given up, {} dropped, rtt up to {:.1f} ms",
              fps_sum_ / windows_, kbps_sum_ / windows_, worst_loss_ * 100, grown(counters.fec_recovered, base_.fec_recovered),
              grown(counters.given_up, base_.given_up), grown(counters.dropped, base_.dropped), worst_rtt_);
    began_ = now;
    base_ = counters;
    fps_sum_ = kbps_sum_ = windows_ = 0;
    worst_loss_ = worst_rtt_ = 0;
}

}  // namespace quillmarsh::viewer::session
