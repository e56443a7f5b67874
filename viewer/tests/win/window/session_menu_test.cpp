#include "win/window/session_menu.hpp"

#include <gtest/gtest.h>

#include "win/window/stream_settings.hpp"

namespace quillmarsh::viewer::window {
namespace {

using platform::window::MenuEntry;

json::Value settings_with(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Value s = json::Object{};
    for (const auto& [k, v] : members) s.set(k, v);
    return s;
}

// "text" of every checked entry, submenus included.
std::vector<std::string> checked(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (e.checked) out.push_back(e.text);
        for (auto& inner : checked(e.entries)) out.push_back(inner);
    }
    return out;
}

TEST(SessionMenu, EntriesInOrderWithTheirMarks) {
    const auto entries = session_menu_entries(true, settings_with({{"resolution", "native"}, {"statsOverlay", true},
                                                                    {"overlayX", 1}, {"overlayY", 0}}));
    std::vector<std::string> texts;
    for (const auto& e : entries) texts.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Full screen\tCtrl+Alt+Shift+F", "Resolution", "Match your screen", "-",
                                               "Clipboard sync", "Statistics overlay\tCtrl+Alt+Shift+I",
                                               "Overlay position", "-", "Disconnect\tCtrl+Alt+Shift+Q", "-",
                                               "Open this menu: Ctrl+Alt+Shift+S"}));
    EXPECT_FALSE(entries.back().enabled);
    EXPECT_EQ(entries.back().id, 0);
    std::vector<std::int32_t> resolution_ids;
    for (const auto& e : entries[1].entries) resolution_ids.push_back(e.id);
    EXPECT_EQ(resolution_ids, (std::vector<std::int32_t>{10, 14, 13, 12, 11}));
    EXPECT_EQ(checked(entries),
              (std::vector<std::string>{"Full screen\tCtrl+Alt+Shift+F", "Native", "Statistics overlay\tCtrl+Alt+Shift+I",
                                        "Top right"}));
}

TEST(SessionMenu, OnlyTheMatchingResolutionIsChecked) {
    struct Case {
        json::Value resolution;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"native", {"Native"}},
        {1080, {"1080p"}},
        {900, {}},
        {"auto", {"Auto"}},
        {true, {"Auto"}},
    };
    for (const auto& c : cases) {
        const auto entries = session_menu_entries(false, settings_with({{"resolution", c.resolution}}));
        auto marks = checked(entries);
        marks.pop_back();  // the overlay corner
        EXPECT_EQ(marks, c.expected);
    }
}

TEST(SessionMenu, CommandsBecomeShellActions) {
    namespace a = menu_action;
    const auto settings = settings_with({{"statsOverlay", true}, {"overlayX", 1}, {"overlayY", 0}});
    EXPECT_FALSE(menu_action_for(0, settings));
    EXPECT_FALSE(menu_action_for(-1, settings));
    EXPECT_TRUE(std::holds_alternative<a::ToggleFullScreen>(*menu_action_for(1, settings)));
    EXPECT_TRUE(std::holds_alternative<a::Disconnect>(*menu_action_for(50, settings)));
    struct Toggle {
        std::int32_t id;
        const char* key;
        bool value, reconnect;
    };
    for (const auto& t : {Toggle{3, "statsOverlay", false, false}, Toggle{30, "clipboardSync", true, false},
                          Toggle{31, "matchScreen", true, true}}) {
        const auto set = std::get<a::SetSetting>(*menu_action_for(t.id, settings));
        EXPECT_EQ(set.key, t.key);
        EXPECT_EQ(set.value, json::Value(t.value));
        EXPECT_EQ(set.then_reconnect, t.reconnect);
    }
    const auto res = std::get<a::ApplySettings>(*menu_action_for(12, settings));
    EXPECT_EQ(*res.settings.find("resolution"), json::Value(1080));
    EXPECT_FALSE(res.then_check_interface_load);
    EXPECT_EQ(*std::get<a::ApplySettings>(*menu_action_for(14, settings)).settings.find("resolution"), json::Value("native"));
    const auto corner = std::get<a::ApplySettings>(*menu_action_for(22, settings));  // bottom left
    EXPECT_EQ(*corner.settings.find("overlayX"), json::Value(0.0));
    EXPECT_EQ(*corner.settings.find("overlayY"), json::Value(1.0));
    EXPECT_TRUE(corner.then_check_interface_load);
}

TEST(StreamSettings, TheRequestFromTheSettingsMap) {
    using Kind = ports::QualityRequest::ResolutionKind;
    const auto q = update_stream_settings(
        settings_with({{"bandwidth", 25}, {"resolution", 1440}, {"fps", 144.7}, {"priority", "quality"}, {"muteHost", false}}));
    EXPECT_EQ(q.max_kbps, 25000u);
    EXPECT_EQ(q.resolution, Kind::Height);
    EXPECT_EQ(q.height, 1440u);
    EXPECT_EQ(q.fps, 144u);
    EXPECT_FALSE(q.prefer_frame_rate);
    EXPECT_FALSE(q.mute_host);
    const auto defaults = update_stream_settings(settings_with({{"bandwidth", -3}, {"resolution", "native"}, {"muteHost", "no"}}));
    EXPECT_FALSE(defaults.max_kbps);
    EXPECT_EQ(defaults.resolution, Kind::Native);
    EXPECT_EQ(defaults.fps, 0u);
    EXPECT_TRUE(defaults.prefer_frame_rate);
    EXPECT_TRUE(defaults.mute_host);
}

}  // namespace
}  // namespace quillmarsh::viewer::window
