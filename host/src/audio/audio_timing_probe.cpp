#include "audio/audio_timing_probe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::host::audio {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::audio::timing"};

json::Value duration(double ms) { return std::isfinite(ms) ? json::Value(ms) : json::Value(nullptr); }

double nearest_rank(const std::vector<double>& sorted, std::size_t percent) {
    const std::size_t rank = (sorted.size() * percent + 99) / 100;  // ceil(n * p / 100)
    return sorted[rank == 0 ? 0 : rank - 1];
}

}  // namespace

void AudioTimingProbe::record(std::vector<double>& series, double ms) {
    if (series.size() < kProbeObservations) series.push_back(ms);
}

std::optional<AudioTimingProbe> audio_timing_probe_from_environment() {
    const char* value = std::getenv("QUILLMARSH_AUDIO_TIMING");
    if (value == nullptr || std::string_view(value) != "1") return std::nullopt;
    return AudioTimingProbe{};
}

json::Value summarize_stage(const std::vector<double>& values) {
    if (values.empty()) return json::Value(nullptr);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    json::Value summary;
    summary.set("max", duration(sorted.back()));
    summary.set("p50", duration(nearest_rank(sorted, 50)));
    summary.set("p95", duration(nearest_rank(sorted, 95)));
    summary.set("samples", json::Value(static_cast<std::uint64_t>(sorted.size())));
    return summary;
}

std::string audio_timing_report(const AudioTimingProbe& probe) {
    json::Value report;
    report.set("block_enqueue_to_rtp_handoff", summarize_stage(probe.block_enqueue_to_rtp_handoff));
    report.set("blocks", json::Value(probe.blocks));
    report.set("opus_encode", summarize_stage(probe.opus_encode));
    report.set("pacing_wait", summarize_stage(probe.pacing_wait));
    report.set("packets", json::Value(probe.packets));
    report.set("pcm_queue", summarize_stage(probe.pcm_queue));
    report.set("rtp_handoff", summarize_stage(probe.rtp_handoff));
    report.set("sampling", json::Value("first 4096 observations per stage"));
    report.set("segments", json::Value(probe.segments));
    report.set("unit", json::Value("ms"));
    return json::to_text(report);
}

void report_audio_timing(const std::optional<AudioTimingProbe>& probe) {
    if (!probe) return;
    log::info(kLog, "audio timing probe (not network delivery or playout)").field("report", audio_timing_report(*probe));
}

}  // namespace quillmarsh::host::audio
