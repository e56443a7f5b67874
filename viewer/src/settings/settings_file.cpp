#include "settings/settings_file.hpp"

#include <optional>

namespace quillmarsh::viewer::settings {
namespace {

constexpr std::size_t kMaxComputerKey = 128;

// The file as the reader sees it; turned into a SettingsFile once whole.
struct StoredFile {
    std::optional<bool> match_screen;
    std::optional<OverlayCorner> overlay_position;
    json::Value viewers;
    json::Value h265_stalled_at;
};

// Its ASCII letters and digits, lower-cased: "Bottom-Right" is "bottomright".
std::string letters_and_digits(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

// A corner name however written; anything else is the top left corner. Never fails.
json::Status read_overlay_position_lenient(const json::Value& value, std::optional<OverlayCorner>& out,
                                           const json::ReadContext&) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    out = OverlayCorner::TopLeft;
    if (const std::string* text = value.as_string()) {
        const std::string reduced = letters_and_digits(*text);
        for (const auto& [corner, name] : json::Names<OverlayCorner>::names) {
            if (reduced == letters_and_digits(name)) out = corner;
        }
    }
    return {};
}

// Kept as it is; the filters of each map run once the file is read. Never fails.
json::Status read_any(const json::Value& value, json::Value& out, const json::ReadContext&) {
    out = value;
    return {};
}

bool usable_key(std::string_view key) { return !key.empty() && key.size() <= kMaxComputerKey; }

}  // namespace
}  // namespace quillmarsh::viewer::settings

template <>
struct quillmarsh::json::Record<quillmarsh::viewer::settings::StoredFile> {
    using S = quillmarsh::viewer::settings::StoredFile;
    static constexpr std::string_view name = "SettingsFile";
    static constexpr auto members = std::tuple{
        member("matchScreen", &S::match_screen),
        member("overlayPosition", &S::overlay_position).read_with(&quillmarsh::viewer::settings::read_overlay_position_lenient),
        member("viewers", &S::viewers, kDefaulted).read_with(&quillmarsh::viewer::settings::read_any),
        member("h265StalledAt", &S::h265_stalled_at, kDefaulted).read_with(&quillmarsh::viewer::settings::read_any),
    };
};

namespace quillmarsh::viewer::settings {

Result<SettingsFile> read_settings_file(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto stored = json::read<StoredFile>(text, json::kViewerText);
    if (!stored) return fail(std::move(stored.error()));
    SettingsFile file;
    file.match_screen = stored->match_screen.value_or(false);
    file.overlay_position = stored->overlay_position.value_or(stored->match_screen ? OverlayCorner::TopLeft
                                                                                   : OverlayCorner::BottomLeft);
    if (stored->viewers.as_object()) {
        json::Value viewers = json::normalized(std::move(stored->viewers));
        for (auto& [key, value] : *viewers.as_object()) {
            if (usable_key(key) && value.as_object()) file.viewers[key] = std::move(value);
        }
    }
    if (stored->h265_stalled_at.as_object()) {
        json::Value stalls = json::normalized(std::move(stored->h265_stalled_at));
        for (const auto& [key, value] : *stalls.as_object()) {
            const std::uint64_t* at = value.as_unsigned();
            if (usable_key(key) && at && *at >= 1) file.h265_stalled_at[key] = *at;
        }
    }
    return file;
}

void serialize_overlay_position(json::Writer& out, OverlayCorner corner) {
    out.name("overlayPosition");
    json::write(out, corner);
}

std::string write_settings_file(const SettingsFile& file) {
    std::string text;
    json::Writer out(text, json::Layout::Pretty);
    out.begin_object();
    out.name("matchScreen");
    out.boolean(file.match_screen);
    serialize_overlay_position(out, file.overlay_position);
    if (!file.viewers.empty()) {
        out.name("viewers");
        out.begin_object();
        for (const auto& [key, settings] : file.viewers) {
            out.name(key);
            out.value(settings, true);
        }
        out.end_object();
    }
    if (!file.h265_stalled_at.empty()) {
        out.name("h265StalledAt");
        out.begin_object();
        for (const auto& [key, at] : file.h265_stalled_at) {
            out.name(key);
            out.integer(at);
        }
        out.end_object();
    }
    out.end_object();
    return text;
}

}  // namespace quillmarsh::viewer::settings
