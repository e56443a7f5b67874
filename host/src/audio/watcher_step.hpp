#pragma once

// The audio watcher's decisions, apart from the devices: book-keeping of a metering pass, which
// output the capture should be on, and what to do with the capture now.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::audio {

using MeteringSample = std::pair<std::string, float>;

struct WatcherState {
    std::optional<std::string> desired;
    runtime::Instant last_metering;
    runtime::Instant last_report;
    std::map<std::string, std::uint32_t> streak;
    std::map<std::string, runtime::Instant> heard;
    std::map<std::string, float> minute_peak;
    std::map<std::string, runtime::Instant> retry_after;
    std::optional<runtime::Instant> restart_at;
    std::optional<std::string> last_restart_error;
    runtime::Instant last_restart_warning;
};

enum class CaptureAction { Nothing, Move, Restart };

inline constexpr float kAudible = 0.001F;

// A metering pass is due once a whole second has passed since the last one.
bool metering_due(const WatcherState& state, runtime::Instant now);
// Streaks, last heard and the minute's peaks.
void book_samples(WatcherState& state, runtime::Instant now, const std::vector<MeteringSample>& samples);
// Where the capture should be; `default_id` is asked only when every output has been quiet for 10 s.
void choose_desired(WatcherState& state, runtime::Instant now, const std::optional<std::string>& current,
                    const std::vector<MeteringSample>& samples, const std::function<std::optional<std::string>()>& default_id);
CaptureAction capture_action(const WatcherState& state, runtime::Instant now, bool have_capture, bool failed,
                             const std::optional<std::string>& current);

// After a failed move to `target`: no new try there for 30 s.
void move_failed(WatcherState& state, runtime::Instant now, const std::string& target, const std::optional<std::string>& current);
// After a failed restart: true when its warning is to be logged.
bool restart_failed(WatcherState& state, runtime::Instant now, const std::string& text);
void restarted(WatcherState& state, const std::optional<std::string>& endpoint_id);

// "Speakers -6 dBFS" or "Speakers silent".
std::string format_output_level(const std::string& name, float peak);
// The minute line's list of outputs, sorted; "levels unavailable" when nothing was metered.
std::string format_output_levels(const std::map<std::string, float>& minute_peak, const std::map<std::string, std::string>& names);

}  // namespace quillmarsh::host::audio
