#pragma once

// A measuring aid of the audio send task (QUILLMARSH_AUDIO_TIMING=1): how long blocks and packets
// spend in the host's own stages, reported once as percentiles when the task ends.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::audio {

inline constexpr std::size_t kProbeObservations = 4096;

// Durations in milliseconds; a series keeps its first 4096 values.
struct AudioTimingProbe {
    std::vector<double> pcm_queue;
    std::vector<double> opus_encode;
    std::vector<double> pacing_wait;
    std::vector<double> rtp_handoff;
    std::vector<double> block_enqueue_to_rtp_handoff;
    std::uint64_t blocks = 0;
    std::uint64_t packets = 0;
    std::uint64_t segments = 0;

    static void record(std::vector<double>& series, double ms);
};

// Present exactly when QUILLMARSH_AUDIO_TIMING is "1".
std::optional<AudioTimingProbe> audio_timing_probe_from_environment();

// null without values, else {max, p50, p95, samples} with nearest-rank percentiles.
json::Value summarize_stage(const std::vector<double>& values);
// The report as compact JSON, members sorted by name.
std::string audio_timing_report(const AudioTimingProbe& probe);
// Logs the report; nothing without a probe.
void report_audio_timing(const std::optional<AudioTimingProbe>& probe);

}  // namespace quillmarsh::host::audio
