#pragma once

// What `status` uses of screen capture.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::ports {

struct MonitorInfo {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1.0;
    bool primary = false;
    std::uint32_t number = 0;  // the display number of its device name
};

class Displays {
public:
    virtual ~Displays() = default;
    virtual Result<std::vector<MonitorInfo>> list_displays() = 0;
    // Whether the displays can be streamed as one picture.
    virtual bool has_all_displays_bounds(const std::vector<MonitorInfo>& displays) = 0;
};

// What a session changed of the desktop, so that it can be put back; one per session, under a lock.
struct SessionDisplay {
    std::optional<std::uint32_t> selector;  // the display number the session streams, if one was chosen
    bool mode_changed = false;
};

// Puts back the desktop mode the session changed; nothing to put back on this machine yet.
inline Result<void> restore_session_display(SessionDisplay&) { return {}; }

// Whether screen capture can leave the cursor out of the picture; X11 capture draws it only on request.
inline bool cursor_exclusion_supported() { return true; }

// The encoder back-ends, in the order `status` lists them; the list probes nothing.
inline constexpr std::array<std::string_view, 5> kEncoderBackendNames{
    "NVIDIA NVENC H.265 (GPU pipeline)", "NVIDIA NVENC (GPU pipeline)", "AMD AMF (GPU pipeline)",
    "Media Foundation (hardware)", "OpenH264 (software)"};

}  // namespace quillmarsh::host::ports
