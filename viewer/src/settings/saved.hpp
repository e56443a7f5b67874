#pragma once

// client.json as the viewer reads it at start.

#include <optional>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::viewer::settings {

enum class OverlayPosition { TopLeft, TopRight, BottomLeft, BottomRight };

struct Saved {
    std::optional<bool> match_screen;
    std::optional<OverlayPosition> overlay_position;
    // Kept as they are for the settings store, which owns their entries; not an object: empty.
    json::Value viewers = json::Object{};
    json::Value h265_stalled_at = json::Object{};
};

// The text of client.json; what follows the value is the caller's to check.
Result<Saved> read_saved(std::string_view text);

// "topLeft", "topRight", "bottomLeft" or "bottomRight" as a member of a settings object.
void serialize_overlay_position(json::Writer& out, std::string_view name, OverlayPosition position);

}  // namespace quillmarsh::viewer::settings

namespace quillmarsh::json {

template <>
struct Names<viewer::settings::OverlayPosition> {
    using P = viewer::settings::OverlayPosition;
    static constexpr std::array<std::pair<P, std::string_view>, 4> names{
        {{P::TopLeft, "topLeft"}, {P::TopRight, "topRight"}, {P::BottomLeft, "bottomLeft"}, {P::BottomRight, "bottomRight"}}};
};

}  // namespace quillmarsh::json
