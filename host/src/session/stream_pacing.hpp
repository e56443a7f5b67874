#pragma once

// The stream task's three per-frame controllers: the pacing of a frame's RTP packets, the send rate
// of the `video-v1` channel, and the FlexFEC share from the losses path feedback reports. Plain
// state over the shared cells; the stream task does the waiting.

#include <atomic>
#include <cstdint>
#include <optional>

#include "path_feedback/loss_protection_cells.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::session {

using path_feedback::LossProtectionCells;

// The stream's limits that the controllers read, and the adaptive limit the `video-v1` controller writes.
struct StreamRateCells {
    const std::atomic<std::uint32_t>& viewer_bitrate_limit;    // kbit/s
    std::atomic<std::uint32_t>& adaptive_bitrate_limit;        // kbit/s, all ones for none
    const std::atomic<std::uint32_t>& frame_rate_limit;
};

// The video target the encoder thread also computes: min(path rate, stream limits net of FlexFEC).
std::uint32_t video_rate(const LossProtectionCells& cells, const StreamRateCells& limits);

// A frame of more than 16 packets leaves in bursts of 16, spread over at most three quarters of a
// frame interval at twice the send rate.
class RtpPacing {
public:
    RtpPacing(const LossProtectionCells& cells, StreamRateCells limits, const runtime::Clock& clock)
        : cells_(cells), limits_(limits), clock_(clock) {}

    // Just before the frame's first packet is written.
    void start_frame(std::size_t packets, std::size_t frame_bytes);
    // When packet `c` (from 0) may be written; nullopt when it goes at once.
    std::optional<runtime::Instant> wait_before(std::size_t c) const;

    std::uint32_t send_rate() const { return send_rate_; }
    std::chrono::duration<double> spread() const { return spread_; }

private:
    const LossProtectionCells& cells_;
    StreamRateCells limits_;
    const runtime::Clock& clock_;
    runtime::Instant start_{};
    std::size_t bursts_ = 1;
    std::uint32_t send_rate_ = 0;
    std::chrono::duration<double> spread_{0};
};

// Keeps the `video-v1` backlog between its marks: drops whole frames while the channel's buffer is
// too full, lowers the adaptive bitrate limit on backlog and raises it again when the buffer is clear.
class VideoV1SendRate {
public:
    VideoV1SendRate(LossProtectionCells& cells, StreamRateCells limits, const runtime::Clock& clock)
        : cells_(cells), limits_(limits), clock_(clock) {}

    // For a frame bound for `video-v1`, with the channel's buffered amount; false drops the frame.
    bool admit(bool keyframe, std::uint64_t buffered_amount);
    // A frame goes to RTP: leaves `video-v1`, lifts the adaptive limit and asks for a keyframe.
    void frame_goes_to_rtp();

    bool in_use() const { return in_use_; }
    std::uint32_t rate() const { return rate_; }
    // The rate a frame bound for `video-v1` goes at: before the first, the one the controller starts at.
    std::uint32_t current_rate() const { return in_use_ ? rate_ : limits_.viewer_bitrate_limit.load(); }
    std::uint64_t buffered_bytes() const { return buffered_; }

private:
    LossProtectionCells& cells_;
    StreamRateCells limits_;
    const runtime::Clock& clock_;
    bool in_use_ = false;
    std::uint32_t rate_ = 0;
    std::uint32_t minimum_ = 1000;
    runtime::Instant last_change_{};
    bool congested_ = false;
    bool keyframe_asked_ = false;
    std::uint64_t buffered_ = 0;
};

// Once a second, sets the FlexFEC share from the share of media packets the viewer NACKed: up at
// once, down by 10 only after ten lower readings in a row; never while the path was congested.
class FlexFecEvaluation {
public:
    // The share in force starts at 10; the stream task writes that to the cell when FlexFEC is negotiated.
    FlexFecEvaluation(LossProtectionCells& cells, const runtime::Clock& clock)
        : cells_(cells), clock_(clock), last_evaluation_(clock.now()) {}

    void count_media_packets(std::uint32_t packets) { media_sent_ += packets; }
    // After an RTP frame was written, when FlexFEC is present.
    void after_rtp_frame();

    std::uint8_t share_in_force() const { return share_; }

private:
    void adjust(std::uint32_t lost, std::uint32_t media);

    LossProtectionCells& cells_;
    const runtime::Clock& clock_;
    runtime::Instant last_evaluation_;
    std::uint8_t share_ = 10;
    std::uint32_t lower_readings_ = 0;
    std::uint32_t media_sent_ = 0;
};

// The share one reading asks for: 10 to 50 in steps of 10.
std::uint8_t flexfec_share_for(std::uint32_t lost, std::uint32_t media);

}  // namespace quillmarsh::host::session
