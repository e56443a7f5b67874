#pragma once

// The host's configuration record (config.json) with its pairing.

#include <cstdint>
#include <optional>
#include <string>

#include "config/config_defaults.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/records/pairing.hpp"

namespace quillmarsh::host::config {

// The pairing is the shared record that pairing and linking answers are read into.
using records::Pairing;
using records::RealtimeConfig;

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
