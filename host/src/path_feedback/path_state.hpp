#pragma once

// The host's record of the path to the viewer: every numbered packet of the last 3 s, the send and
// receive rates, the one-way delay minimum and the delay controller's state. Shared with the stream
// task behind LossProtectionCells::path_mutex.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::host::path_feedback {

enum class SendState : std::uint8_t { Unknown = 0, ReportedLost = 1, Acknowledged = 2 };

struct SendRecord {
    Instant time{};
    std::int64_t number = 0;  // extended transport-wide sequence number
    std::uint32_t size = 0;   // RTP length plus 40 bytes of network overhead
    bool retransmitted = false;
    SendState state = SendState::Unknown;
};

struct ReceivedEntry {
    double arrival_ms = 0;
    double send_ms = 0;
    std::uint32_t bytes = 0;
};

struct DelaySample {
    double arrival_ms = 0;
    double queue_ms = 0;
};

struct MinimumDelayEntry {
    std::int64_t arrival_us = 0;
    std::int64_t delay_us = 0;
};

struct SentRate {
    std::uint64_t bytes = 0;
    double kbps = 0;
};

struct PathState {
    bool started = false;
    std::optional<std::int64_t> highest_sent;
    std::optional<std::int64_t> highest_feedback_base;
    std::optional<std::int64_t> reference_time;  // unwrapped, 64 ms units
    std::optional<double> episode_mark;          // ms
    std::deque<SendRecord> records;              // sorted by number
    std::deque<std::pair<Instant, std::uint32_t>> send_window;
    std::deque<MinimumDelayEntry> minimum_delay;  // delays increasing
    std::deque<ReceivedEntry> receive_window;
    std::deque<DelaySample> delay_samples;
    Instant origin{};
    std::optional<Instant> episode_start;
    std::optional<Instant> last_sampled_feedback;
    std::optional<Instant> last_decrease;
    double level_at_decrease = 0;  // kbit/s
    std::optional<Instant> last_congested;
    double queue_at_decrease = 0;  // ms
    double target = 0;             // kbit/s
    double video_bitrate = 0;      // kbit/s
    double ceiling = 0;            // kbit/s
    double queue = 0;              // ms
    std::uint32_t acknowledged = 0, lost = 0;
    std::uint32_t decreases = 0;
    bool armed = true;

    // Sets every field to its start value, the time origin to `now` and the target to the ceiling.
    void start(Instant now, std::uint32_t maximum_kbps);
    void record_send(Instant time, std::uint32_t size);
    SentRate sent_rate(Instant now) const;
    SendRecord* find_record(std::int64_t number);
    void insert_record(SendRecord record);
};

// Unwraps a 16-bit number against the highest seen so far (65536 + n for the first), never below 0;
// the highest moves up with it.
std::int64_t extend_sequence(std::optional<std::int64_t>& highest, std::uint16_t n);

}  // namespace quillmarsh::host::path_feedback
