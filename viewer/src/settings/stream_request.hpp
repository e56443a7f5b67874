#pragma once

// The user's stream settings as one value, as a session is started with them and as they change.

#include <cstdint>
#include <optional>

namespace quillmarsh::viewer::settings {

struct StreamRequest {
    enum class Resolution { Standard, Native, Fixed };
    std::optional<std::uint32_t> bitrate_kbps;
    Resolution resolution = Resolution::Standard;
    std::uint32_t fixed_height = 0;
    std::uint32_t fps = 0;
    bool adaptive = true;
    bool mute_host = true;
    friend bool operator==(const StreamRequest&, const StreamRequest&) = default;
};

}  // namespace quillmarsh::viewer::settings
