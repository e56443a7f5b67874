#include "audio/audio_watcher.hpp"

#include <chrono>
#include <thread>

#include "audio/host_mute.hpp"
#include "audio/watcher_step.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::audio {
namespace {

using namespace std::chrono_literals;
namespace endpoints = platform::audio_endpoints;
inline constexpr log::Target kLog{"quillmarsh_host::audio::windows"};

std::vector<MeteringSample> measure(const std::optional<LoopbackCapture>& capture) {
    std::vector<MeteringSample> samples = endpoints::audio_system().peaks();
    if (!capture) return samples;
    const float own = capture->take_peak();
    if (!capture->endpoint_id) return samples;
    for (auto& [id, peak] : samples) {
        if (id == *capture->endpoint_id) {
            peak = std::isnan(peak) ? own : std::max(peak, own);
            return samples;
        }
    }
    samples.emplace_back(*capture->endpoint_id, own);
    return samples;
}

void minute_line(WatcherState& state, const std::optional<LoopbackCapture>& capture) {
    if (log::enabled(kLog, log::Level::Info)) {
        std::map<std::string, std::string> names;
        if (!state.minute_peak.empty()) {
            for (const auto& e : endpoints::audio_system().endpoints()) names[e.id] = e.label;
        }
        log::info(kLog, "system audio, last minute: capturing {}; outputs: {}", capture ? capture->label : "nothing",
                  format_output_levels(state.minute_peak, names));
    }
    state.minute_peak.clear();
}

}  // namespace

void run_audio_watcher(LoopbackCapture first, AudioProducer producer, std::shared_ptr<std::atomic<bool>> stop) {
    register_audio_watcher();
    const auto start = std::chrono::steady_clock::now();
    WatcherState state{.desired = first.endpoint_id, .last_metering = start, .last_report = start};
    std::optional<LoopbackCapture> capture(std::move(first));
    while (!stop->load()) {
        std::this_thread::sleep_for(250ms);
        const auto now = std::chrono::steady_clock::now();
        const std::optional<std::string> current = capture ? capture->endpoint_id : std::nullopt;
        if (metering_due(state, now)) {
            const std::vector<MeteringSample> samples = measure(capture);
            apply_host_mute(current, unix_time_seconds());
            book_samples(state, now, samples);
            if (now - state.last_report >= 60s) {
                minute_line(state, capture);
                state.last_report = now;
            }
            choose_desired(state, now, current, samples, [] { return default_output_endpoint_id(); });
        }
        switch (capture_action(state, now, capture.has_value(), capture && capture->failed->load(), current)) {
            case CaptureAction::Nothing: break;
            case CaptureAction::Move: {
                const std::string target = *state.desired;
                auto moved = open_loopback_capture(producer, target);
                if (moved) {
                    log::info(kLog, "system audio moves to {}", moved->label);
                    state.desired = moved->endpoint_id;
                    capture = std::move(*moved);  // the old stream stops only now
                } else {
                    log::warn(kLog, "system audio could not move to another output: {}", moved.error().chain_text());
                    move_failed(state, now, target, current);
                }
                break;
            }
            case CaptureAction::Restart: {
                capture.reset();
                auto reopened = open_loopback_capture(producer, std::exchange(state.desired, std::nullopt));
                if (reopened) {
                    log::info(kLog, "system audio restarted on {}", reopened->label);
                    restarted(state, reopened->endpoint_id);
                    capture = std::move(*reopened);
                } else {
                    const std::string text = reopened.error().chain_text();
                    if (restart_failed(state, now, text)) {
                        log::warn(kLog, "system audio could not restart: {}; trying again every second", text);
                    }
                }
                break;
            }
        }
    }
    unregister_audio_watcher(unix_time_seconds());
    capture.reset();
}

}  // namespace quillmarsh::host::audio
