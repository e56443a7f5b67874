#pragma once

// Sink look-ups on a PulseAudio connection.

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/platform/pulse_connection.hpp"
#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::platform::audio_endpoints {

struct PulseSink {
    std::string name;
    std::string description;
    std::string monitor;
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool muted = false;
};

std::optional<std::vector<PulseSink>> list_sinks(PulseConnection& connection);
std::optional<PulseSink> find_sink(PulseConnection& connection, const std::string& name);
std::optional<std::string> default_sink_name(PulseConnection& connection);
bool set_sink_mute(PulseConnection& connection, const std::string& name, bool muted);
MixFormat mix_format_of(const pa_sample_spec& spec);

}  // namespace quillmarsh::platform::audio_endpoints
