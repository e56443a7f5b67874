#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#ifndef QUILLMARSH_DEFAULT_API_BASE
#error "QUILLMARSH_DEFAULT_API_BASE is a build setting of quillmarsh_host_core"
#endif

namespace quillmarsh::host::config {

// The backend origin when neither config.json, --api nor QUILLMARSH_API names one.
inline constexpr std::string_view kDefaultApiBase = QUILLMARSH_DEFAULT_API_BASE;

inline constexpr std::uint32_t kCurrentSettingsRevision = 4;
inline constexpr std::uint32_t kDefaultMaxFps = 240;
inline constexpr std::uint32_t kDefaultMaxBitrateKbps = 100000;

// The user's encoder choice, shared by config.json and the settings command.
enum class EncoderPreference { Auto, Hardware, Software };

// Its words in config.json and on the command line, in this order.
inline constexpr std::array<std::pair<EncoderPreference, std::string_view>, 3> kEncoderPreferenceNames{{
    {EncoderPreference::Auto, "auto"},
    {EncoderPreference::Hardware, "hardware"},
    {EncoderPreference::Software, "software"},
}};

inline constexpr std::optional<EncoderPreference> parse_encoder_preference(std::string_view text) {
    for (const auto& [preference, name] : kEncoderPreferenceNames) {
        if (name == text) return preference;
    }
    return std::nullopt;
}

}  // namespace quillmarsh::host::config
