#pragma once

// client.json: the settings of every remote computer this user has viewed, read and written whole.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::viewer::settings {

// Bit 0: right; bit 1: bottom.
enum class OverlayCorner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

struct SettingsFile {
    // Of the computer saved last.
    bool match_screen = false;
    OverlayCorner overlay_position = OverlayCorner::BottomLeft;
    // Computer key to its settings object, as read (normalised when used).
    std::map<std::string, json::Value> viewers;
    // Computer key to when H.265 last stalled there, in ms since 1970.
    std::map<std::string, std::uint64_t> h265_stalled_at;
    friend bool operator==(const SettingsFile&, const SettingsFile&) = default;
};

// The text of client.json, a leading byte order mark allowed; only white space may follow the value.
Result<SettingsFile> read_settings_file(std::string_view text);

// The pretty-printed text: members in file order, maps and settings objects in name order, empty maps left out.
std::string write_settings_file(const SettingsFile& file);

// The member "overlayPosition" of the settings file.
void serialize_overlay_position(json::Writer& out, OverlayCorner corner);

}  // namespace quillmarsh::viewer::settings

namespace quillmarsh::json {

template <>
struct Names<viewer::settings::OverlayCorner> {
    using P = viewer::settings::OverlayCorner;
    static constexpr std::array<std::pair<P, std::string_view>, 4> names{
        {{P::TopLeft, "topLeft"}, {P::TopRight, "topRight"}, {P::BottomLeft, "bottomLeft"}, {P::BottomRight, "bottomRight"}}};
};

}  // namespace quillmarsh::json
