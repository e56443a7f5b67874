#pragma once

// What the stream task measures per frame: the once-a-second `host-video` report and the 10-second
// and one-minute log summaries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "session/encoded_frame.hpp"

namespace quillmarsh::host::session {

// The value at round((n - 1) x q) of the sorted list; 0 for an empty one.
double percentile(std::vector<double> values, double q);

// How the frame travels, for the `host-video` members that depend on it.
struct TransportFigures {
    bool datachannel = false;
    std::uint8_t flexfec_share = 0;
    std::uint32_t path_rate_cap_kbps = 0xFFFFFFFFu;
    std::uint8_t parity_percent = 0;
    std::uint32_t channel_rate_kbps = 0;
    std::uint64_t buffered_bytes = 0;
};

records::control::HostVideo host_video_report(const EncodedFrame& frame, runtime::Instant now,
                                              const TransportFigures& transport);

struct StreamShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps_limit = 0;
};

class StreamStatistics {
public:
    explicit StreamStatistics(runtime::Instant cycle_start) : last_report_(cycle_start), window_start_(cycle_start) {}

    // True once a second: the caller sends `host-video` (if it can) and calls report_sent.
    bool report_due(runtime::Instant now) const { return now - last_report_ >= std::chrono::seconds(1); }
    void report_sent(runtime::Instant now) { last_report_ = now; }

    // A frame sent, dropped or failed; logs the summaries when their windows are full.
    void record(const EncodedFrame& frame, std::size_t length, runtime::Instant now, const StreamShape& shape);

    // The minute's line as it is logged.
    std::string minute_text(runtime::Instant now, const StreamShape& shape) const;

private:
    runtime::Instant last_report_;
    std::uint64_t window_count_ = 0;
    runtime::Instant window_start_;
    std::optional<runtime::Instant> minute_start_;
    std::uint32_t frames_ = 0, keyframes_ = 0, gaps_ = 0;
    std::uint64_t bytes_ = 0;
    runtime::Duration worst_gap_{};
    std::optional<runtime::Instant> previous_capture_;
    std::vector<double> frame_ages_, encode_times_;
};

}  // namespace quillmarsh::host::session
