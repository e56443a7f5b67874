#include <cmath>

#include "pacing/even_motion.hpp"
#include "smoothness/smoothness_stats.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;

double round_to(double value, double step) { return std::round(value / step) * step; }

bridge::CandidateInfo candidate_info(const ports::Candidate& c) { return {c.kind, c.address, c.port, c.protocol}; }

// The current pacing delay in ms while even motion is on and one is known.
std::optional<double> pacing_ms() {
    auto& shared = pacing::even_motion_shared();
    const std::uint64_t delay = shared.even_delay_us.load();
    if (!shared.even_motion.load() || delay == pacing::kNoDelay) return std::nullopt;
    return static_cast<double>(delay) / 1000.0;
}

}  // namespace

void ShellState::publish_stats(const StatsInput& in) {
    const ports::VideoStats& s = in.stats;
    bridge::UiStats stats;
    std::optional<records::control::ViewerStats> report;
    std::optional<std::uint64_t> gamepads;
    const std::optional<double> pacing = pacing_ms();
    const bool instant = !pacing::even_motion_shared().even_motion.load();
    {
        std::lock_guard held(state_lock_);
        // The window's decode-statistics lock, inside the state lock.
        const auto [sum, count] = config_.take_decode_times ? config_.take_decode_times() : std::pair<double, std::uint64_t>{0, 0};
        const bool display_layer = in.decoder_label == "Display layer";
        if (count > 0 && !display_layer) stats.decode_ms = round_to(sum / static_cast<double>(count), 0.1);
        stats.fps = s.fps;
        stats.bitrate_kbps = s.kbps;
        stats.rtt_ms = s.rtt_ms;
        stats.jitter_ms = s.jitter_ms;
        stats.jitter_buffer_ms = s.buffer_ms;
        const InputTiming& input = state_.input;
        if (input.at && runtime::now() - *input.at < 3s) {
            stats.input_rtt_ms = std::round(input.round_trip_ms);
            stats.input_queue_ms = std::round(input.queue_ms);
            stats.input_inject_ms = std::round(input.inject_ms);
        }
        stats.input_timed_out = input.host_reports && input.timed_out;
        stats.unmeasured = {"processingMs", "audioConcealmentMs", "audioPacketsLost"};
        if (display_layer) stats.unmeasured.push_back("decodeMs");
        if (!input.host_reports) stats.unmeasured.insert(stats.unmeasured.end(), {"inputRttMs", "inputQueueMs", "inputInjectMs"});
        stats.width = in.video_width;
        stats.height = in.video_height;
        stats.codec = in.h265 ? "H265" : "H264";
        stats.decoder = in.decoder_label;
        stats.path = !state_.path ? "unknown" : state_.path->info.relayed ? "relay" : "direct";
        stats.packets_lost = s.losses;
        if (s.loss) stats.packet_loss_pct = round_to(*s.loss * 100, 0.1);
        if (s.target_kbps != 0) stats.target_bitrate_kbps = s.target_kbps;
        stats.host_frame_ms = s.host_frame_age_ms;
        stats.host_capture_queue_ms = state_.host_video.capture_queue_ms;
        stats.host_encode_ms = state_.host_video.encode_ms;
        stats.host_send_queue_ms = state_.host_video.send_queue_ms;
        stats.encoder = state_.host_video.encoder;
        stats.fec_percent = state_.host_video.fec_percent;
        stats.frames_repaired = s.fec_recovered;
        if (in.audio_buffer_ms) stats.audio_buffer_ms = std::round(*in.audio_buffer_ms);
        if (state_.path) {
            stats.local_candidate = candidate_info(state_.path->info.local);
            stats.remote_candidate = candidate_info(state_.path->info.remote);
        }

        ReportWindow& w = state_.report;
        const runtime::Instant now = runtime::now();
        if (!w.start) {
            w = {};
            w.start = now;
            w.dropped_baseline = s.frames_dropped;
        } else {
            w.frames += in.presented;
            if (s.loss && std::isfinite(*s.loss)) {
                w.loss_sum += *s.loss;
                ++w.loss_count;
            }
            if (instant) {
                ++w.pacing_count;
            } else if (pacing) {
                w.pacing_sum += *pacing;
                ++w.pacing_count;
            }
            if (in.audio_buffer_ms && std::isfinite(*in.audio_buffer_ms)) {
                w.audio_sum += *in.audio_buffer_ms;
                ++w.audio_count;
            }
            const double elapsed = std::chrono::duration<double>(now - *w.start).count();
            if (elapsed >= 60) {
                records::control::ViewerStats r;
                r.seconds = std::round(elapsed);
                r.fps = round_to(static_cast<double>(w.frames) / elapsed, 0.1);
                r.frames_dropped = s.frames_dropped > w.dropped_baseline ? s.frames_dropped - w.dropped_baseline : 0;
                r.loss_pct = w.loss_count ? round_to(w.loss_sum / static_cast<double>(w.loss_count) * 100, 0.1) : 0;
                if (w.pacing_count) r.jitter_buffer_ms = std::round(w.pacing_sum / static_cast<double>(w.pacing_count));
                if (s.rtt_ms) r.rtt_ms = std::round(*s.rtt_ms);
                r.decoder = in.decoder_label;
                if (w.audio_count) r.decoder += fmt::format("; audio buffer {:.0f} ms", w.audio_sum / static_cast<double>(w.audio_count));
                const smoothness::SmoothnessReport smooth = smoothness::smoothness_stats().take_report();
                r.freezes = smooth.stalls;
                r.freeze_ms = smooth.stall_ms;
                if (smooth.percentiles)
                    r.decoder += fmt::format("; frame time p50 {:.1f} p95 {:.1f} p99 {:.1f} ms while moving, {} shown late here, {} "
                                             "skipped here, {} gaps from the host",
                                             (*smooth.percentiles)[0], (*smooth.percentiles)[1], (*smooth.percentiles)[2], smooth.late,
                                             smooth.skipped, smooth.host_gaps);
                report = r;
                w = {};
                w.start = now;
                w.dropped_baseline = s.frames_dropped;
            }
        }
        state_.last_stats = bridge::to_ui::Stats{stats, in.presented, pacing};
        const std::uint64_t pads = config_.local_gamepads ? config_.local_gamepads() : 0;
        if (pads != state_.gamepads) {
            state_.gamepads = pads;
            gamepads = pads;
        }
    }
    if (report) session_.send_viewer_stats(*report);
    post_to_ui(bridge::to_ui::Stats{std::move(stats), in.presented, pacing});
    if (gamepads) post_to_ui(bridge::to_ui::Gamepads{*gamepads});
}

}  // namespace quillmarsh::viewer::shell
