#pragma once

// The host display the viewer asks to stream, and the pure rules over the host's display list
// that the session's control task and the shell share. The callers keep the list and the choice.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::viewer::displays {

using records::MonitorInfo;

struct DisplayChoice {
    enum class Mode { None, One, All };
    Mode mode = Mode::None;
    std::uint32_t index = 0;  // with One, and as the label's display with None

    static DisplayChoice none(std::uint32_t index = 0) { return {Mode::None, index}; }
    static DisplayChoice one(std::uint32_t index) { return {Mode::One, index}; }
    static DisplayChoice all() { return {Mode::All, 0}; }
    friend bool operator==(const DisplayChoice&, const DisplayChoice&) = default;
};

// The largest all-displays picture a caller offers, keeps or accepts, in either dimension.
inline constexpr std::uint32_t kMaxCompositeSide = 8192;

// Pixel size of all displays composed into one picture; none for an empty list.
std::optional<std::pair<std::uint32_t, std::uint32_t>> composite_display_size(const std::vector<MonitorInfo>& list);
// Native height of the choice's picture (for all displays: a 16:9 height of the same area, within 4K).
std::optional<std::uint32_t> cap_stream_resolution(const DisplayChoice& choice, const std::vector<MonitorInfo>& list);
// The next entry of the cycle one display after another, then all; none when there is nothing to change to.
DisplayChoice next_display_choice(const DisplayChoice& current, const std::vector<MonitorInfo>& list, bool all_allowed);
// "all displays", "Display 2" or "Display 2 · Studio".
std::string display_name(const DisplayChoice& choice, const std::vector<MonitorInfo>& list);
// "all" or a display index from the settings; anything else gives nothing.
std::optional<DisplayChoice> parse_display_choice(const json::Value& value);

}  // namespace quillmarsh::viewer::displays
