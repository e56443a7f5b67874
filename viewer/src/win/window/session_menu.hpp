#pragma once

// The native session menu: its entries from the current settings, and what a chosen entry does.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/platform/main_window.hpp"

namespace quillmarsh::viewer::window {

namespace menu_command {
inline constexpr std::int32_t kFullScreen = 1;
inline constexpr std::int32_t kStatsOverlay = 3;
inline constexpr std::int32_t kResolutionAuto = 10;
inline constexpr std::int32_t kResolution720 = 11;
inline constexpr std::int32_t kResolution1080 = 12;
inline constexpr std::int32_t kResolution1440 = 13;
inline constexpr std::int32_t kResolutionNative = 14;
inline constexpr std::int32_t kOverlayTopLeft = 20;  // to 23, by corner
inline constexpr std::int32_t kClipboardSync = 30;
inline constexpr std::int32_t kMatchScreen = 31;
inline constexpr std::int32_t kDisconnect = 50;
}  // namespace menu_command

std::vector<platform::window::MenuEntry> session_menu_entries(bool full_screen, const json::Value& settings);

namespace menu_action {
struct ToggleFullScreen {};
// One setting flipped through the shell; `then_reconnect` for a choice the host learns only at a new start.
struct SetSetting {
    std::string key;
    json::Value value;
    bool then_reconnect = false;
};
// The changed settings map, applied through the shell.
struct ApplySettings {
    json::Value settings;
    bool then_check_interface_load = false;
};
struct Disconnect {};
}  // namespace menu_action

using MenuAction = std::variant<menu_action::ToggleFullScreen, menu_action::SetSetting, menu_action::ApplySettings,
                                menu_action::Disconnect>;

// None for a dismissed menu (0 or less) or an unknown id.
std::optional<MenuAction> menu_action_for(std::int32_t command, const json::Value& settings);

}  // namespace quillmarsh::viewer::window
