#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

inline constexpr std::string_view encoder_preference_name(EncoderPreference preference) {
    switch (preference) {
        case EncoderPreference::Auto: return "auto";
        case EncoderPreference::Hardware: return "hardware";
        case EncoderPreference::Software: return "software";
    }
    return "auto";
}

inline constexpr std::optional<EncoderPreference> parse_encoder_preference(std::string_view text) {
    for (auto preference : {EncoderPreference::Auto, EncoderPreference::Hardware, EncoderPreference::Software}) {
        if (encoder_preference_name(preference) == text) return preference;
    }
    return std::nullopt;
}

}  // namespace quillmarsh::host::config
