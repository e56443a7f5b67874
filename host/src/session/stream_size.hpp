#pragma once

// Whether a quality request needs the running stream rebuilt.

#include <cstdint>
#include <optional>

namespace quillmarsh::host::session {

struct StreamSize {
    std::uint32_t fps = 0;
    std::uint32_t height = 0;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    bool limit_4k = false;
    bool equal_area = false;

    // The picture height the stream builds under `height_limit`, before any encoder height cap.
    std::uint32_t full_height(std::uint32_t height_limit) const;
    // True when the stream would get another height for `height`, or a higher frame rate.
    static bool needs_reconfigure(const std::optional<StreamSize>& size, std::uint32_t fps, std::uint32_t height);
};

}  // namespace quillmarsh::host::session
