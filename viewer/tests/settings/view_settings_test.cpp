#include "settings/view_settings.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::settings {
namespace {

using json::Value;

Value parsed(std::string_view text) { return *json::parse(text); }

constexpr std::string_view kDefaults =
    R"({"accent":"brand","altCmd":false,"autoFullscreen":false,"bandwidth":"auto","captureMouse":false,)"
    R"("clipboardSync":true,"codec":"auto","dockBehavior":"slide","dockEdge":"top","dockOffset":0.5,"fps":120,)"
    R"("immersive":false,"matchScreen":false,"matchWindow":false,"monitor":null,"motion":"even","mouseMode":"auto",)"
    R"("mouseSpeed":1.0,"muteHost":true,"muted":false,"overlayStyle":"detailed","overlayX":0.0,"overlayY":1.0,)"
    R"("priority":"smoothness","receiveFiles":"ask","remoteCursor":true,"resolution":"auto","scaling":"fit",)"
    R"("statsOverlay":false,"swapCtrlCmd":false,"touchControl":"trackpad","videoPath":"standard","volume":1.0,)"
    R"("zoomAllDisplays":false})";

TEST(ViewSettings, DefaultsForAnythingButAFilledObject) {
    for (std::string_view text : {"{}", "null", "[1,2]", "\"x\"", "7"}) {
        const Value settings = parse_settings(parsed(text));
        EXPECT_EQ(json::to_text(settings), kDefaults) << text;
        EXPECT_EQ(settings.as_object()->size(), 34u);
    }
}

TEST(ViewSettings, EachKeyKeepsOnlyAllowedValues) {
    struct Row {
        std::string_view input;  // one member
        std::string_view key;
        std::string_view expected;
    };
    const Row rows[] = {
        {R"({"bandwidth":20})", "bandwidth", "20"},
        {R"({"bandwidth":20.0})", "bandwidth", "20"},
        {R"({"bandwidth":"20"})", "bandwidth", R"("auto")"},
        {R"({"bandwidth":25})", "bandwidth", R"("auto")"},
        {R"({"bandwidth":-5})", "bandwidth", R"("auto")"},
        {R"({"bandwidth":20.5})", "bandwidth", R"("auto")"},
        {R"({"resolution":"720"})", "resolution", "720"},
        {R"({"resolution":"+720"})", "resolution", "720"},
        {R"({"resolution":720.0})", "resolution", "720"},
        {R"({"resolution":"0720"})", "resolution", "720"},
        {R"({"resolution":"-720"})", "resolution", R"("auto")"},
        {R"({"resolution":"720p"})", "resolution", R"("auto")"},
        {R"({"resolution":721})", "resolution", R"("auto")"},
        {R"({"resolution":"NATIVE"})", "resolution", R"("auto")"},
        {R"({"resolution":"native"})", "resolution", R"("native")"},
        {R"({"fps":60})", "fps", "60"},
        {R"({"fps":"60"})", "fps", "120"},
        {R"({"fps":90})", "fps", "120"},
        {R"({"mouseSpeed":2})", "mouseSpeed", "2.0"},
        {R"({"mouseSpeed":1.25})", "mouseSpeed", "1.0"},
        {R"({"volume":1.7})", "volume", "1.0"},
        {R"({"volume":-3})", "volume", "0.0"},
        {R"({"dockOffset":"0.3"})", "dockOffset", "0.5"},
        {R"({"monitor":2})", "monitor", "2"},
        {R"({"monitor":2.0})", "monitor", "2"},
        {R"({"monitor":2.5})", "monitor", "null"},
        {R"({"monitor":-1})", "monitor", "null"},
        {R"({"monitor":"2"})", "monitor", "null"},
        {R"({"monitor":true})", "monitor", "null"},
        {R"({"monitor":9007199254740992})", "monitor", "null"},
        {R"({"monitor":"all"})", "monitor", R"("all")"},
        {R"({"codec":"H264"})", "codec", R"("auto")"},
        {R"({"accent":"jade"})", "accent", R"("jade")"},
        {R"({"remoteCursor":0})", "remoteCursor", "true"},
        {R"({"muted":true})", "muted", "true"},
        {R"({"note":"short"})", "note", R"("short")"},
        {R"({"toolbarEdge":"bottom"})", "dockEdge", R"("bottom")"},
        {R"({"toolbarEdge":"bottom"})", "dockOffset", "0.5"},
        {R"({"toolbarEdge":"bottom"})", "overlayY", "0.0"},
        {R"({"toolbarEdge":"right","toolbarOffset":0.2})", "dockEdge", R"("top")"},
        {R"({"toolbarEdge":"right","toolbarOffset":0.2})", "dockOffset", "1.0"},
        {R"({"toolbarEdge":"left"})", "dockOffset", "0.0"},
        {R"({"toolbarEdge":"top","toolbarOffset":0.2,"toolbarBehavior":"hidden"})", "dockOffset", "0.2"},
        {R"({"toolbarEdge":"top","toolbarOffset":0.2,"toolbarBehavior":"hidden"})", "dockBehavior", R"("hidden")"},
        {R"({"toolbarEdge":"bottom","dockEdge":"top","dockOffset":0.7,"dockBehavior":"visible"})", "dockEdge", R"("top")"},
        {R"({"toolbarEdge":"left","dockOffset":0.7})", "dockOffset", "0.7"},
        {R"({"toolbarBehavior":"hidden","dockBehavior":"visible"})", "dockBehavior", R"("visible")"},
    };
    for (const Row& row : rows) {
        const Value settings = parse_settings(parsed(row.input));
        const Value* value = settings.find(row.key);
        ASSERT_NE(value, nullptr) << row.input;
        EXPECT_EQ(json::to_text(*value), row.expected) << row.input;
    }
}

TEST(ViewSettings, UnknownMembersAreKeptOnlyWhenSmall) {
    const std::string long_text(101, 'x');
    const std::string long_name(41, 'n');
    Value input(json::Object{});
    input.set("fine", Value(long_text.substr(1)));
    input.set("tooLong", Value(long_text));
    input.set("list", Value(json::Array{Value(1)}));
    input.set("nested", Value(json::Object{}));
    input.set(long_name, Value(1));
    input.set(long_name.substr(1), Value(nullptr));
    input.set("toolbarOffset", Value(0.3));
    input.set("toolbarEdge", Value("top"));
    const Value settings = parse_settings(input);
    EXPECT_EQ(settings.as_object()->size(), 36u);
    EXPECT_TRUE(settings.find("fine"));
    EXPECT_TRUE(settings.find(long_name.substr(1)));
    for (std::string_view dropped : {std::string_view("tooLong"), std::string_view("list"), std::string_view("nested"),
                                     std::string_view(long_name), std::string_view("toolbarOffset"),
                                     std::string_view("toolbarEdge")}) {
        EXPECT_FALSE(settings.find(dropped)) << dropped;
    }
}

TEST(ViewSettings, ParseU32Setting) {
    struct Row {
        std::string_view text;
        std::optional<std::uint32_t> expected;
    };
    const Row rows[] = {
        {"0", 0u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"-1", std::nullopt},
        {"7.0", 7u},
        {"7.5", std::nullopt},
        {"-0.5", std::nullopt},
        {"4294967296.0", std::nullopt},
        {"1e300", std::nullopt},
        {R"("+42")", 42u},
        {R"("0042")", 42u},
        {R"("+")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("-4")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("4 ")", std::nullopt},
        {R"("4294967296")", std::nullopt},
        {R"("99999999999999999999")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_u32_setting(parsed(row.text)), row.expected) << row.text;
}

TEST(ViewSettings, SetSettingNormalises) {
    const Value defaults = parse_settings(Value());
    EXPECT_EQ(json::to_text(*set_setting(defaults, "fps", Value(45)).find("fps")), "120");
    EXPECT_EQ(json::to_text(*set_setting(defaults, "volume", Value(0.25)).find("volume")), "0.25");
    EXPECT_EQ(json::to_text(*set_setting(defaults, "bandwidth", Value(50)).find("bandwidth")), "50");
}

TEST(ViewSettings, MergeViewSettings) {
    SettingsFile file;
    file.match_screen = true;
    file.overlay_position = OverlayCorner::BottomRight;
    file.viewers["known"] = parsed(R"({"fps":60})");
    const Value fresh = merge_view_settings(file, "other");
    Value expected = parse_settings(Value());
    expected.set("matchScreen", Value(true));
    expected.set("overlayX", Value(1.0));
    expected.set("overlayY", Value(1.0));
    EXPECT_EQ(json::to_text(fresh), json::to_text(expected));
    const Value known = merge_view_settings(file, "known");
    EXPECT_EQ(json::to_text(*known.find("fps")), "60");
    EXPECT_EQ(json::to_text(*known.find("matchScreen")), "false");
    file.overlay_position = OverlayCorner::TopRight;
    EXPECT_EQ(settings_overlay_position(merge_view_settings(file, "other")), OverlayCorner::TopRight);
}

TEST(ViewSettings, H265StalledRecently) {
    constexpr std::uint64_t now = 1'800'000'000'000;
    SettingsFile file;
    file.h265_stalled_at = {{"a", now - kStallMemoryMs + 1}, {"b", now - kStallMemoryMs}, {"c", now + 1}, {"d", now}};
    EXPECT_EQ(h265_stalled_recently(file, "a", now), now - kStallMemoryMs + 1);
    EXPECT_EQ(h265_stalled_recently(file, "b", now), std::nullopt);
    EXPECT_EQ(h265_stalled_recently(file, "c", now), std::nullopt);
    EXPECT_EQ(h265_stalled_recently(file, "d", now), now);
    EXPECT_EQ(h265_stalled_recently(file, "e", now), std::nullopt);
}

TEST(ViewSettings, UpdateStreamSettings) {
    const StreamRequest defaults = update_stream_settings(parse_settings(Value()));
    EXPECT_EQ(defaults, (StreamRequest{.fps = 120}));
    const StreamRequest chosen =
        update_stream_settings(parse_settings(parsed(R"({"priority":"quality","bandwidth":50,"resolution":1080})")));
    EXPECT_EQ(chosen, (StreamRequest{.bitrate_kbps = 50000, .resolution = StreamRequest::Resolution::Fixed,
                                     .fixed_height = 1080, .fps = 120, .adaptive = false}));
    const StreamRequest raw = update_stream_settings(parsed(R"({"resolution":"native","fps":-3,"muteHost":false})"));
    EXPECT_EQ(raw, (StreamRequest{.resolution = StreamRequest::Resolution::Native, .fps = 0, .mute_host = false}));
    EXPECT_EQ(update_stream_settings(parsed(R"({"fps":75.9})")).fps, 75u);
    EXPECT_EQ(update_stream_settings(parsed(R"({"fps":1e12})")).fps, 4294967295u);
    EXPECT_EQ(update_stream_settings(parsed(R"({"resolution":4294967297})")).fixed_height, 1u);
}

TEST(ViewSettings, Readers) {
    const Value settings = parsed(R"({"overlayX":0.7,"overlayY":0.2,"statsOverlay":true,"clipboardSync":"yes"})");
    EXPECT_EQ(settings_overlay_position(settings), OverlayCorner::TopRight);
    EXPECT_EQ(settings_overlay_position(parsed(R"({"overlayX":"1","overlayY":0.5})")), OverlayCorner::BottomLeft);
    EXPECT_TRUE(settings_stats_overlay(settings));
    EXPECT_FALSE(settings_clipboard_sync(settings));
    EXPECT_FALSE(settings_match_screen(settings));
    EXPECT_EQ(settings_resolution(parsed(R"({"resolution":720})")).fixed_height, 720u);
    EXPECT_EQ(settings_resolution(parsed(R"({"resolution":"auto"})")).kind, StreamRequest::Resolution::Standard);
}

}  // namespace
}  // namespace quillmarsh::viewer::settings
