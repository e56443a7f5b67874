#include "settings/saved.hpp"

#include <cctype>

namespace quillmarsh::viewer::settings {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// A corner name in any letter case; anything else is the top left corner. Never fails.
json::Status read_overlay_position_lenient(const json::Value& value, std::optional<OverlayPosition>& out,
                                           const json::ReadContext&) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    out = OverlayPosition::TopLeft;
    if (const std::string* text = value.as_string()) {
        for (const auto& [position, name] : json::Names<OverlayPosition>::names) {
            if (same_ignoring_case(*text, name)) out = position;
        }
    }
    return {};
}

// An object as it is; any other value an empty object. Never fails.
json::Status read_map_lenient(const json::Value& value, json::Value& out, const json::ReadContext&) {
    out = value.as_object() ? json::normalized(value) : json::Value(json::Object{});
    return {};
}

}  // namespace

void serialize_overlay_position(json::Writer& out, std::string_view name, OverlayPosition position) {
    out.name(name);
    json::write(out, position);
}

}  // namespace quillmarsh::viewer::settings

template <>
struct quillmarsh::json::Record<quillmarsh::viewer::settings::Saved> {
    using S = quillmarsh::viewer::settings::Saved;
    static constexpr std::string_view name = "Saved";
    static constexpr auto members = std::tuple{
        member("matchScreen", &S::match_screen),
        member("overlayPosition", &S::overlay_position).read_with(&quillmarsh::viewer::settings::read_overlay_position_lenient),
        member("viewers", &S::viewers, kDefaulted).read_with(&quillmarsh::viewer::settings::read_map_lenient),
        member("h265StalledAt", &S::h265_stalled_at, kDefaulted).read_with(&quillmarsh::viewer::settings::read_map_lenient),
    };
};

namespace quillmarsh::viewer::settings {

Result<Saved> read_saved(std::string_view text) {
    std::size_t consumed = 0;
    auto value = json::parse_prefix(text, consumed, json::kViewerText);
    if (!value) return fail(std::move(value.error()));
    return json::from_value<Saved>(*value, json::ReadContext{.program = json::Program::Viewer});
}

}  // namespace quillmarsh::viewer::settings
