#include "shell_fakes.hpp"

#include "quillmarsh/testing/co_assert.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

json::Value with(json::Value map, std::string_view key, json::Value value) {
    map.set(key, std::move(value));
    return map;
}

TEST(ShellSettings, QuickChangesAreSavedOnceAfterFourHundredMs) {
    ShellFixture f;
    f.ready();
    f.run([&]() -> runtime::awaitable<void> {
        const runtime::Instant start = runtime::now();
        f.shell->set_setting_from_menu("fps", json::Value(30), f.window);
        co_await runtime::sleep(100ms);
        f.shell->set_setting_from_menu("fps", json::Value(60), f.window);
        co_await runtime::sleep(100ms);
        f.shell->set_setting_from_menu("muted", json::Value(true), f.window);
        co_await runtime::sleep(199ms);
        EXPECT_TRUE(f.writes.empty());
        co_await runtime::sleep(2ms);
        EXPECT_EQ(f.writes.size(), 1u);
        EXPECT_EQ(f.writes.at(0).settings.find("fps")->to_double(), 60);
        EXPECT_EQ(f.writes.at(0).computer_key, "studio");
        co_await runtime::sleep(1s);
        EXPECT_EQ(f.writes.size(), 1u);
        EXPECT_LT(runtime::now() - start, 2s);
    });
}

TEST(ShellSettings, RowsGiveEffectsNoticesAndEcho) {
    struct Row {
        json::Value old_map, new_map;
        bool echo;
        std::vector<std::string> calls;  // in order, of those listed below
        std::vector<std::string> notices;
    };
    const json::Value empty(json::Object{});
    const Row rows[] = {
        {empty, empty, true, {}, {}},
        {empty, with(empty, "resolution", json::Value(480)), true, {"apply_settings"}, {"Resolution: 480p"}},
        {empty, with(empty, "resolution", json::Value("native")), false, {"apply_settings"}, {"Resolution: Native"}},
        {empty, with(empty, "bandwidth", json::Value("auto")), true, {"apply_settings"}, {"Maximum bandwidth: Auto"}},
        {empty, with(empty, "fps", json::Value(1e12)), true, {"apply_settings"}, {"Frame rate limit: 4294967295 FPS"}},
        {with(empty, "muteHost", json::Value(true)), empty, true, {}, {}},
        {with(empty, "muteHost", json::Value(false)), empty, true, {"set_host_mute"}, {"Mute the computer while connected: on"}},
        {empty, with(empty, "codec", json::Value("h264")), true, {"force_h264 on"}, {"Video codec: H.264"}},
        {with(empty, "codec", json::Value("h264")), empty, true, {"force_h264 off", "allow_h265_again"},
         {"Video codec: Auto (H.265 where this app decodes it)"}},
        {empty, with(empty, "mouseMode", json::Value("relative")), true, {"apply_input_settings"}, {"Mouse mode: Relative"}},
        {empty, with(empty, "statsOverlay", json::Value(true)), true, {"apply_overlay_settings"}, {}},
        {empty, with(empty, "matchScreen", json::Value(true)), true, {}, {"Match your screen: on (applies when you next connect)"}},
        {empty, with(empty, "accent", json::Value("jade")), false, {}, {}},
    };
    const std::vector<std::string> watched = {"apply_settings", "set_host_mute", "force_h264 on", "force_h264 off", "allow_h265_again",
                                              "apply_input_settings", "apply_overlay_settings"};
    for (const Row& row : rows) {
        ShellFixture f(row.old_map);
        f.ready();
        f.window.posted.clear();
        f.calls.log.clear();
        f.shell->apply_settings(row.new_map, f.window, row.echo);
        f.deliver();
        std::vector<std::string> seen;
        for (const auto& c : f.calls.log)
            if (std::find(watched.begin(), watched.end(), c) != watched.end()) seen.push_back(c);
        EXPECT_EQ(seen, row.calls) << json::to_text(row.new_map);
        std::vector<std::string> notices;
        for (const auto& t : f.window.posted)
            if (t.starts_with(R"({"type":"log")")) notices.push_back(t.substr(t.find("\"message\":\"") + 11, t.rfind('"') - t.find("\"message\":\"") - 11));
        EXPECT_EQ(notices, row.notices) << json::to_text(row.new_map);
        const bool changed = !(row.old_map == row.new_map);
        EXPECT_EQ(f.posted("settings"), changed && row.echo ? 1u : 0u) << json::to_text(row.new_map);
    }
}

TEST(ShellSettings, PageSettingsAreEchoedOnlyWhenCleaningChangedThem) {
    ShellFixture f;
    f.ready();
    f.window.posted.clear();
    f.page_message(R"({"type":"settings","settings":{"fps":"fast"}})");
    f.deliver();
    EXPECT_EQ(f.posted("settings"), 1u);
    EXPECT_EQ(f.last_posted("settings").find("fast"), std::string::npos);
    const std::string cleaned = json::to_text(f.shell->settings());
    f.window.posted.clear();
    f.page_message(R"({"type":"settings","settings":)" + cleaned + "}");
    f.deliver();
    EXPECT_EQ(f.posted("settings"), 0u);
}

TEST(ShellSettings, HotKeysRunNativelyUntilThePageIsReady) {
    ShellFixture f(with(json::Value(json::Object{}), "mouseMode", json::Value("absolute")));
    f.shell->run_hotkey(4, f.window);
    EXPECT_EQ(*f.shell->settings().find("mouseMode")->as_string(), "relative");
    f.shell->run_hotkey(4, f.window);
    EXPECT_EQ(*f.shell->settings().find("mouseMode")->as_string(), "auto");
    f.shell->run_hotkey(0, f.window);
    EXPECT_EQ(f.calls.count("show_native_menu"), 1u);
    f.ready();
    f.shell->run_hotkey(0, f.window);
    f.deliver();
    EXPECT_EQ(f.last_posted("command"), R"({"type":"command","action":"settings"})");
    EXPECT_EQ(f.calls.count("show_native_menu"), 1u);
}

TEST(ShellMatching, FiveResizesSendOneRequestAfterTheLast) {
    ShellFixture f(with(json::Value(json::Object{}), "matchWindow", json::Value(true)));
    f.run([&]() -> runtime::awaitable<void> {
        records::control::StreamConfig config;
        config.display_resize = true;
        config.max_bitrate_kbps = 20000;
        f.shell->show_host_notice(config);
        runtime::Instant last{};
        for (int i = 0; i < 5; ++i) {
            f.shell->set_view_size(1000 + 10 * i, 700, f.window);
            last = runtime::now();
            co_await runtime::sleep(100ms);
        }
        co_await runtime::sleep(2s);
        CO_ASSERT_TRUE(f.session.layouts.size() == 1u);
        EXPECT_EQ(f.session.layout_times[0] - last, 750ms);
        EXPECT_EQ(f.session.layouts[0].width, 1040u);
        EXPECT_EQ(f.session.layouts[0].height, 700u);
        EXPECT_FALSE(f.session.layouts[0].restore);
        f.shell->set_setting_from_menu("matchWindow", json::Value(false), f.window);
        co_await runtime::sleep(1s);
        CO_ASSERT_TRUE(f.session.layouts.size() == 2u);
        EXPECT_TRUE(f.session.layouts[1].restore);
    });
}

}  // namespace
}  // namespace quillmarsh::viewer::shell

#include "audio/playback_gain.hpp"

namespace quillmarsh::viewer::shell {
namespace {

TEST(ShellSettings, WindowStartAndVolumeChangesSetThePlaybackGain) {
    json::Value settings(json::Object{});
    settings.set("volume", json::Value(0.25));
    settings.set("clipboardSync", json::Value(true));
    testing::ShellFixture f(settings);
    f.shell->apply_audio_setting(f.window);
    EXPECT_FLOAT_EQ(audio::playback_gain(), 0.25f);
    EXPECT_TRUE(clipboard_sync_switch().load());
    EXPECT_EQ(f.calls.count("apply_input_settings"), 1u);
    f.shell->set_setting_from_menu("muted", json::Value(true), f.window);
    EXPECT_EQ(audio::playback_gain(), 0.0f);
    f.shell->set_setting_from_menu("volume", json::Value(7), f.window);
    f.shell->set_setting_from_menu("muted", json::Value(false), f.window);
    EXPECT_EQ(audio::playback_gain(), 1.0f);
    f.shell->set_setting_from_menu("clipboardSync", json::Value(false), f.window);
    EXPECT_FALSE(clipboard_sync_switch().load());
    audio::set_playback_gain(1.0f);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
