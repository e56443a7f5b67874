#pragma once

// The host's configuration record (config.json) with its pairing.

#include <cstdint>
#include <optional>
#include <string>

#include "config_defaults.hpp"

namespace quillmarsh::host::config {

struct RealtimeConfig {
    std::string url;
    std::string anon_key;  // the realtime service's public client key, opaque

    bool operator==(const RealtimeConfig&) const = default;
};

struct Pairing {
    std::string device_id;
    std::string device_name;
    std::string agent_token;  // the device's credential, kept exactly as received
    std::string signaling_channel;
    std::optional<RealtimeConfig> realtime;

    bool operator==(const Pairing&) const = default;
};

// Defaults are those of a machine without config.json.
struct Config {
    std::string api_base = std::string(kDefaultApiBase);
    std::optional<Pairing> pairing;
    bool link_confirmation_pending = false;
    std::uint32_t max_fps = kDefaultMaxFps;
    std::uint32_t max_bitrate_kbps = kDefaultMaxBitrateKbps;
    EncoderPreference encoder = EncoderPreference::Auto;
    bool match_display = true;
    std::uint32_t settings_revision = kCurrentSettingsRevision;

    bool operator==(const Config&) const = default;
};

}  // namespace quillmarsh::host::config
