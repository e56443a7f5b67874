#include "win/window/session_menu.hpp"

#include "settings/view_settings.hpp"
#include "win/window/overlay_layout.hpp"
#include "win/window/stream_settings.hpp"

namespace quillmarsh::viewer::window {
namespace {

using platform::window::MenuEntry;

MenuEntry command(std::int32_t id, std::string text, bool checked) {
    MenuEntry e;
    e.id = id;
    e.text = std::move(text);
    e.checked = checked;
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.kind = MenuEntry::Kind::Separator;
    return e;
}

MenuEntry submenu(std::string text, std::vector<MenuEntry> entries) {
    MenuEntry e;
    e.kind = MenuEntry::Kind::Submenu;
    e.text = std::move(text);
    e.entries = std::move(entries);
    return e;
}

struct ResolutionEntry {
    std::int32_t id;
    const char* label;
    Resolution value;
};
const ResolutionEntry kResolutions[] = {
    {menu_command::kResolutionAuto, "Auto", Resolution{resolution::Auto{}}},
    {menu_command::kResolutionNative, "Native", Resolution{resolution::Native{}}},
    {menu_command::kResolution1440, "1440p", Resolution{resolution::Height{1440}}},
    {menu_command::kResolution1080, "1080p", Resolution{resolution::Height{1080}}},
    {menu_command::kResolution720, "720p", Resolution{resolution::Height{720}}},
};

const char* const kCorners[] = {"Top left", "Top right", "Bottom left", "Bottom right"};

json::Value with(json::Value settings, const char* key, json::Value value) {
    if (settings.as_object() == nullptr) settings = json::Object{};
    settings.set(key, std::move(value));
    return settings;
}

}  // namespace

std::vector<MenuEntry> session_menu_entries(bool full_screen, const json::Value& settings) {
    std::vector<MenuEntry> resolutions;
    const Resolution current = settings_resolution(settings);
    for (const auto& r : kResolutions) resolutions.push_back(command(r.id, r.label, r.value == current));
    std::vector<MenuEntry> corners;
    const auto corner = static_cast<std::int32_t>(overlay_corner(settings));
    for (std::int32_t i = 0; i < 4; ++i) corners.push_back(command(menu_command::kOverlayTopLeft + i, kCorners[i], i == corner));
    MenuEntry hint = command(0, "Open this menu: Ctrl+Alt+Shift+S", false);
    hint.enabled = false;
    return {
        command(menu_command::kFullScreen, "Full screen\tCtrl+Alt+Shift+F", full_screen),
        submenu("Resolution", std::move(resolutions)),
        command(menu_command::kMatchScreen, "Match your screen", settings::settings_match_screen(settings)),
        separator(),
        command(menu_command::kClipboardSync, "Clipboard sync", settings::settings_clipboard_sync(settings)),
        command(menu_command::kStatsOverlay, "Statistics overlay\tCtrl+Alt+Shift+I", settings::settings_stats_overlay(settings)),
        submenu("Overlay position", std::move(corners)),
        separator(),
        command(menu_command::kDisconnect, "Disconnect\tCtrl+Alt+Shift+Q", false),
        separator(),
        std::move(hint),
    };
}

std::optional<MenuAction> menu_action_for(std::int32_t id, const json::Value& settings) {
    namespace a = menu_action;
    namespace c = menu_command;
    switch (id) {
        case c::kFullScreen: return a::ToggleFullScreen{};
        case c::kStatsOverlay: return a::SetSetting{"statsOverlay", !settings::settings_stats_overlay(settings), false};
        case c::kClipboardSync: return a::SetSetting{"clipboardSync", !settings::settings_clipboard_sync(settings), false};
        case c::kMatchScreen: return a::SetSetting{"matchScreen", !settings::settings_match_screen(settings), true};
        case c::kDisconnect: return a::Disconnect{};
        default: break;
    }
    for (const auto& r : kResolutions) {
        if (r.id == id) return a::ApplySettings{with(settings, "resolution", resolution_value(r.value)), false};
    }
    if (id >= c::kOverlayTopLeft && id < c::kOverlayTopLeft + 4) {
        const std::int32_t corner = id - c::kOverlayTopLeft;
        json::Value changed = with(settings, "overlayX", (corner & 1) != 0 ? 1.0 : 0.0);
        changed = with(std::move(changed), "overlayY", (corner & 2) != 0 ? 1.0 : 0.0);
        return a::ApplySettings{std::move(changed), true};
    }
    return std::nullopt;
}

}  // namespace quillmarsh::viewer::window
