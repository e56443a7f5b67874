#pragma once

// The host display the stream shows, and the picture size of showing them all at once.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::viewer::session {

using records::MonitorInfo;

struct DisplayChoice {
    enum class Mode { None, One, All };
    Mode mode = Mode::None;  // None behaves as the first listed display
    std::uint32_t index = 0;
    friend bool operator==(const DisplayChoice&, const DisplayChoice&) = default;
};

// The pixel size of the picture that shows every display; nothing for an empty list.
std::optional<std::pair<std::uint32_t, std::uint32_t>> composite_display_size(const std::vector<MonitorInfo>& list);

// The stream height the choice allows; nothing for an empty list.
std::optional<std::uint32_t> cap_stream_resolution(DisplayChoice choice, const std::vector<MonitorInfo>& list);

}  // namespace quillmarsh::viewer::session
