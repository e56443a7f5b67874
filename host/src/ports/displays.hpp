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
};

class Displays {
public:
    virtual ~Displays() = default;
    virtual Result<std::vector<MonitorInfo>> list_displays() = 0;
    // Whether the displays can be streamed as one picture.
    virtual bool has_all_displays_bounds(const std::vector<MonitorInfo>& displays) = 0;
};

}  // namespace quillmarsh::host::ports
