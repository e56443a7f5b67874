#pragma once

// What `status` uses of screen capture and of the video encoders.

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
};

class Displays {
public:
    virtual ~Displays() = default;
    virtual Result<std::vector<MonitorInfo>> list_displays() = 0;
    // Whether the displays can be streamed as one picture.
    virtual bool has_all_displays_bounds(const std::vector<MonitorInfo>& displays) = 0;
};

// The encoder back-ends, in the order `status` lists them; the list probes nothing.
inline constexpr std::array<std::string_view, 5> kEncoderBackendNames{
    "NVIDIA NVENC H.265 (GPU pipeline)", "NVIDIA NVENC (GPU pipeline)", "AMD AMF (GPU pipeline)",
    "Media Foundation (hardware)", "OpenH264 (software)"};

}  // namespace quillmarsh::host::ports
