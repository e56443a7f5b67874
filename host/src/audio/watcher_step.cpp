#include "audio/watcher_step.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmarsh::host::audio {
namespace {

using namespace std::chrono_literals;

bool recent(const runtime::Instant& when, runtime::Instant now, runtime::Duration window) {
    return when > now || now - when < window;
}

}  // namespace

bool metering_due(const WatcherState& state, runtime::Instant now) {
    return now >= state.last_metering && now - state.last_metering >= 1s;
}

void book_samples(WatcherState& state, runtime::Instant now, const std::vector<MeteringSample>& samples) {
    for (const auto& [id, peak] : samples) {
        const bool audible = peak > kAudible;
        std::uint32_t& streak = state.streak[id];
        streak = audible ? streak + 1 : 0;
        if (audible) state.heard[id] = now;
        auto [it, fresh] = state.minute_peak.try_emplace(id, 0.0F);
        if (peak > it->second || std::isnan(it->second)) it->second = peak;
    }
}

void choose_desired(WatcherState& state, runtime::Instant now, const std::optional<std::string>& current,
                    const std::vector<MeteringSample>& samples, const std::function<std::optional<std::string>()>& default_id) {
    std::optional<std::string> target;
    const auto heard_current = current ? state.heard.find(*current) : state.heard.end();
    if (heard_current != state.heard.end() && recent(heard_current->second, now, 3s)) {
        target = current;
    } else {
        const MeteringSample* best = nullptr;
        for (const auto& sample : samples) {
            const auto& [id, peak] = sample;
            if (!(peak > kAudible) || (current && id == *current) || state.streak[id] < 2) continue;
            if (auto retry = state.retry_after.find(id); retry != state.retry_after.end() && now < retry->second) continue;
            if (best == nullptr || peak >= best->second) best = &sample;  // the later of equal peaks wins
        }
        if (best != nullptr) {
            target = best->first;
        } else if (std::any_of(state.heard.begin(), state.heard.end(), [&](const auto& h) { return recent(h.second, now, 10s); })) {
            target = current;
        } else {
            const std::optional<std::string> fallback = default_id();
            const auto retry = fallback ? state.retry_after.find(*fallback) : state.retry_after.end();
            if (!fallback || (retry != state.retry_after.end() && now < retry->second)) {
                target = current;
            } else {
                target = fallback;
            }
        }
    }
    if (target) state.desired = target;
    state.last_metering = now;
}

CaptureAction capture_action(const WatcherState& state, runtime::Instant now, bool have_capture, bool failed,
                             const std::optional<std::string>& current) {
    if (!have_capture || failed) {
        return !state.restart_at || now >= *state.restart_at ? CaptureAction::Restart : CaptureAction::Nothing;
    }
    if (!state.desired) return CaptureAction::Nothing;
    if (!current || *current != *state.desired) return CaptureAction::Move;
    return CaptureAction::Nothing;
}

void move_failed(WatcherState& state, runtime::Instant now, const std::string& target, const std::optional<std::string>& current) {
    state.retry_after[target] = now + 30s;
    state.desired = current;
}

bool restart_failed(WatcherState& state, runtime::Instant now, const std::string& text) {
    const bool repeated = state.last_restart_error == text && now - state.last_restart_warning < 30s;
    if (!repeated) state.last_restart_warning = now;
    state.last_restart_error = text;
    state.restart_at = now + 1s;
    state.desired.reset();
    return !repeated;
}

void restarted(WatcherState& state, const std::optional<std::string>& endpoint_id) {
    state.desired = endpoint_id;
    state.restart_at.reset();
    state.last_restart_error.reset();
}

std::string format_output_level(const std::string& name, float peak) {
    if (!(peak > 0.0F)) return name + " silent";
    const float db = 20.0F * std::log10(peak);
    return fmt::format("{} {:.0f} dBFS", name, db);
}

std::string format_output_levels(const std::map<std::string, float>& minute_peak, const std::map<std::string, std::string>& names) {
    if (minute_peak.empty()) return "levels unavailable";
    std::vector<std::string> texts;
    for (const auto& [id, peak] : minute_peak) {
        auto name = names.find(id);
        texts.push_back(format_output_level(name != names.end() ? name->second : id, peak));
    }
    std::sort(texts.begin(), texts.end());
    return fmt::format("{}", fmt::join(texts, ", "));
}

}  // namespace quillmarsh::host::audio
