#pragma once

// The host's configuration record (config.json) with its pairing.

#include <cstdint>
#include <optional>
#include <string>

#include "config_defaults.hpp"
#include "quillmarsh/json/record.hpp"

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

// A default-constructed record holds what a config.json member takes when it is missing; a
// machine without config.json starts from default_config() instead.
struct Config {
    std::string api_base = std::string(kDefaultApiBase);
    std::optional<Pairing> pairing;
    bool link_confirmation_pending = false;
    std::uint32_t max_fps = kDefaultMaxFps;
    std::uint32_t max_bitrate_kbps = kDefaultMaxBitrateKbps;
    EncoderPreference encoder = EncoderPreference::Auto;
    bool match_display = true;
    std::uint32_t settings_revision = 0;  // a file without the member predates revisions

    bool operator==(const Config&) const = default;
};

// The configuration of a machine without config.json: the defaults at the current revision.
inline Config default_config() {
    Config config;
    config.settings_revision = kCurrentSettingsRevision;
    return config;
}

}  // namespace quillmarsh::host::config

namespace quillmarsh::json {

template <>
struct Names<host::config::EncoderPreference> {
    static constexpr auto names = host::config::kEncoderPreferenceNames;
};

template <>
struct Record<host::config::RealtimeConfig> {
    using R = host::config::RealtimeConfig;
    static constexpr std::string_view name = "RealtimeConfig";
    static constexpr auto members = std::tuple{member("url", &R::url), member("anonKey", &R::anon_key)};
};

template <>
struct Record<host::config::Pairing> {
    using R = host::config::Pairing;
    static constexpr std::string_view name = "Pairing";
    static constexpr auto members = std::tuple{
        member("deviceId", &R::device_id),
        member("deviceName", &R::device_name),
        member("agentToken", &R::agent_token),
        member("signalingChannel", &R::signaling_channel),
        member("realtime", &R::realtime),
    };
};

template <>
struct Record<host::config::Config> {
    using R = host::config::Config;
    static constexpr std::string_view name = "Config";
    static constexpr auto members = std::tuple{
        member("apiBase", &R::api_base, kDefaulted),
        member("pairing", &R::pairing),
        member("linkConfirmationPending", &R::link_confirmation_pending, kDefaulted),
        member("maxFps", &R::max_fps, kDefaulted),
        member("maxBitrateKbps", &R::max_bitrate_kbps, kDefaulted),
        member("encoder", &R::encoder, kDefaulted),
        member("matchDisplay", &R::match_display, kDefaulted),
        member("settingsRevision", &R::settings_revision, kDefaulted),
    };
};

}  // namespace quillmarsh::json
