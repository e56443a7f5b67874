#include "session/stream_statistics.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

double ms_between(runtime::Instant from, runtime::Instant to) {
    if (to <= from) return 0;
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::round(static_cast<double>(values.size() - 1) * q));
    return values[std::min(at, values.size() - 1)];
}

records::control::HostVideo host_video_report(const EncodedFrame& frame, runtime::Instant now,
                                              const TransportFigures& t) {
    records::control::HostVideo report{.frame_age_ms = ms_between(frame.captured_at, now),
                                       .capture_queue_ms = ms_between(frame.captured_at, frame.encode_started),
                                       .encode_ms = ms_between(frame.encode_started, frame.handed_over),
                                       .send_queue_ms = ms_between(frame.handed_over, now),
                                       .encoder = std::string(frame.encoder),
                                       .transport = t.datachannel ? "datachannel" : "rtp"};
    if (t.datachannel) {
        report.fec_percent = t.parity_percent;
        report.transport_kbps = t.channel_rate_kbps;
        report.send_backlog_kb = static_cast<double>(t.buffered_bytes) / 1024.0;
        return report;
    }
    if (t.flexfec_share != 0) report.fec_percent = t.flexfec_share;
    if (t.path_rate_cap_kbps != 0xFFFFFFFFu) {
        const std::uint64_t kbps = std::uint64_t{t.path_rate_cap_kbps} * (100 + t.flexfec_share) / 100;
        report.transport_kbps = static_cast<std::uint32_t>(std::min<std::uint64_t>(kbps, 0xFFFFFFFFu));
    }
    return report;
}

void StreamStatistics::record(const EncodedFrame& frame, std::size_t length, runtime::Instant now,
                              const StreamShape& shape) {
    ++window_count_;
    if (!minute_start_) minute_start_ = now;
    ++frames_;
    keyframes_ += frame.keyframe ? 1 : 0;
    bytes_ += length;
    if (previous_capture_) {
        const runtime::Duration d =
            frame.captured_at > *previous_capture_ ? frame.captured_at - *previous_capture_ : runtime::Duration::zero();
        const auto limit = std::chrono::duration<double>(2.0 / std::max<std::uint32_t>(shape.fps_limit, 1));
        if (d > limit) ++gaps_;
        worst_gap_ = std::max(worst_gap_, d);
    }
    previous_capture_ = frame.captured_at;
    frame_ages_.push_back(ms_between(frame.captured_at, now));
    encode_times_.push_back(ms_between(frame.encode_started, frame.handed_over));

    if (now - *minute_start_ >= std::chrono::seconds(60)) {
        log::info(kLog, "{}", minute_text(now, shape));
        minute_start_.reset();
        frames_ = keyframes_ = gaps_ = 0;
        bytes_ = 0;
        worst_gap_ = {};
        frame_ages_.clear();
        encode_times_.clear();
    }
    if (now - window_start_ >= std::chrono::seconds(10)) {
        log::debug(kLog, "sent {} frames in the last 10 s", window_count_);
        window_count_ = 0;
        window_start_ = now;
    }
}

std::string StreamStatistics::minute_text(runtime::Instant now, const StreamShape& shape) const {
    const double seconds = minute_start_ ? std::chrono::duration<double>(now - *minute_start_).count() : 0;
    const double per_second = seconds > 0 ? 1.0 / seconds : 0;
    const auto worst_ms = std::chrono::duration_cast<std::chrono::milliseconds>(worst_gap_).count();
    const double max_age = frame_ages_.empty() ? 0 : *std::max_element(frame_ages_.begin(), frame_ages_.end());
    return fmt::format(
        "video, last minute: {:.1f} fps at {}x{} (target {}), {} gaps over two frames (worst {} ms), frame age p50 "
        "{:.0f} p95 {:.0f} max {:.0f} ms, encode p95 {:.1f} ms, {:.0f} kbit/s, {} keyframes",
        frames_ * per_second, shape.width, shape.height, shape.fps_limit, gaps_, worst_ms, percentile(frame_ages_, 0.5),
        percentile(frame_ages_, 0.95), max_age, percentile(encode_times_, 0.95),
        static_cast<double>(bytes_) * 8 / 1000 * per_second, keyframes_);
}

}  // namespace quillmarsh::host::session
