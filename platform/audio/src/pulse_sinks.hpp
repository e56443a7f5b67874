#pragma once

// Sink look-ups on a PulseAudio connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/platform/pulse_connection.hpp"
#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::platform::audio_endpoints {

struct PulseSink {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t owner_module = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::string monitor;
    std::uint32_t monitor_index = PA_INVALID_INDEX;
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool muted = false;
    std::string tap_of;  // the sink a tap of ours stands in front of (pulse_tap.hpp); empty for the others
};

// The computer's outputs: every sink but our taps.
std::optional<std::vector<PulseSink>> list_sinks(PulseConnection& connection);
// Every sink, our taps too.
std::optional<std::vector<PulseSink>> list_all_sinks(PulseConnection& connection);
std::optional<PulseSink> find_sink(PulseConnection& connection, const std::string& name);
std::optional<std::string> default_sink_name(PulseConnection& connection);
// Runs one operation that answers with success or failure; true on success.
bool run_for_success(PulseConnection& connection, const std::function<pa_operation*(pa_context_success_cb_t, void*)>& start);
bool set_sink_mute(PulseConnection& connection, const std::string& name, bool muted);
MixFormat mix_format_of(const pa_sample_spec& spec);

}  // namespace quillmarsh::platform::audio_endpoints
