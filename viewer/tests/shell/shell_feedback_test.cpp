#include "shell_fakes.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

TEST(ShellFeedback, LayoutsBecomeRegionsLoggedOncePerKind) {
    ShellFixture f;
    f.ready();
    f.shell->set_view_size(1000, 800, f.window);
    log::Capture logs;
    f.page_message(R"({"type":"layout","layout":{"modal":true}})");
    f.page_message(R"({"type":"layout","layout":{"modal":true}})");
    EXPECT_EQ(logs.count("session interface covers the window"), 1u);
    EXPECT_EQ(f.window.regions.size(), 1u);
    f.page_message(R"({"type":"layout","layout":{}})");
    EXPECT_EQ(logs.count("session interface hidden (the video alone)"), 1u);
    EXPECT_EQ(f.calls.count("focus_stream"), 1u);
    f.page_message(R"({"type":"layout","layout":{"scale":1.5,"regions":[{"x":0,"y":0,"width":100,"height":20},{"x":200,"y":0,"width":100,"height":20}]}})");
    EXPECT_EQ(logs.count("session interface shown over 2 regions (9000 px²)"), 1u);
    f.page_message(R"({"type":"layout","layout":{"regions":[{"x":900,"y":0,"width":200,"height":20},{"x":2000,"y":0,"width":10,"height":10}]}})");
    const InterfaceRegions& last = f.window.regions.back();
    ASSERT_EQ(last.rects.size(), 1u);
    EXPECT_EQ(last.rects[0], (WindowRect{900, 0, 100, 20}));
}

TEST(ShellFeedback, RevealTimerPostsOnceAtThreeHundredFiftyMs) {
    ShellFixture f;
    f.ready();
    f.shell->set_view_size(1000, 800, f.window);
    f.page_message(R"({"type":"layout","layout":{"revealZone":{"x":0,"y":0,"width":1000,"height":40}}})");
    auto due = f.shell->reveal_zone_hover(10, 10, false, false, f.window);
    ASSERT_TRUE(due);
    EXPECT_EQ(*due - runtime::now(), 350ms);
    EXPECT_FALSE(f.shell->reveal_zone_hover(11, 10, false, false, f.window));
    f.clock.advance(349ms);
    EXPECT_FALSE(f.shell->reveal_after_hover(f.window));
    f.clock.advance(1ms);
    EXPECT_TRUE(f.shell->reveal_after_hover(f.window));
    EXPECT_FALSE(f.shell->reveal_after_hover(f.window));
    EXPECT_FALSE(f.shell->reveal_zone_hover(10, 10, true, false, f.window));
}

TEST(ShellFeedback, WindowStatePostsOnlyChanges) {
    ShellFixture f;
    f.ready();
    f.window.posted.clear();
    f.shell->post_window_state(false, std::nullopt);
    f.shell->post_window_state(false, records::ViewerDisplay{1920, 1080, 1, 60});
    f.shell->post_window_state(false, records::ViewerDisplay{1920, 1080, 1, 60});
    f.shell->post_window_state(true, std::nullopt);
    f.deliver();
    EXPECT_EQ(f.posted("window"), 2u);
}

TEST(ShellFeedback, FallBackOnceAndReadyRecovers) {
    ShellFixture f;
    log::Capture logs;
    f.shell->fall_back_to_native_menu("the web view's process failed (1)", f.window);
    f.shell->fall_back_to_native_menu("again", f.window);
    EXPECT_EQ(logs.count("session interface unavailable ("), 1u);
    EXPECT_EQ(f.calls.count("set_native_menu on"), 1u);
    f.ready();
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::Ready);
}

TEST(ShellFeedback, SessionStartAndReadyAfterAnH265Stall) {
    constexpr std::uint64_t kDay = 86'400'000;
    struct Row {
        std::optional<std::uint64_t> days_since_stall;
        std::string codec;
        bool force, notice, codec_in_ready;
    } rows[] = {{std::nullopt, "auto", false, false, false},
                {29, "auto", true, true, true},
                {31, "auto", false, false, false},
                {1, "h264", true, false, true}};
    for (const Row& row : rows) {
        json::Value settings(json::Object{});
        settings.set("codec", json::Value(row.codec));
        ShellFixture f(settings);
        if (row.days_since_stall) {
            f.shell->on_connection_event(ports::event::CodecFallback{});
            f.wall_ms += *row.days_since_stall * kDay;
        }
        f.ready();
        EXPECT_EQ(f.posted("codec"), row.codec_in_ready ? 1u : 0u) << row.codec;
        f.window.posted.clear();
        f.calls.log.clear();
        f.shell->on_session_started(false);
        f.deliver();
        EXPECT_EQ(f.calls.count("force_h264 on"), row.force ? 1u : 0u) << row.codec;
        bool notice = false;
        for (const auto& t : f.window.posted) notice = notice || t.find("H.265 stopped decoding in this app recently") != std::string::npos;
        EXPECT_EQ(notice, row.notice) << row.codec;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::shell

#include "shell/held_keys.hpp"
#include "shell/web_view.hpp"

namespace quillmarsh::viewer::shell {
namespace {

TEST(HeldKeys, ModifiersFirstMappedThenTheRestThenButtons) {
    namespace in = records::input;
    const auto list = held_key_release_list({"KeyA", "MetaLeft", "AltLeft", "Digit1"}, {0, 2}, true, true);
    const std::vector<records::InputMessage> expected = {in::KeyUp{"MetaLeft", ""}, in::KeyUp{"AltLeft", ""}, in::KeyUp{"Digit1", ""},
                                                         in::KeyUp{"KeyA", ""},     in::MouseUp{0, -1, -1},   in::MouseUp{2, -1, -1}};
    EXPECT_EQ(list, expected);
    EXPECT_EQ(held_key_release_list({"ControlLeft"}, {}, false, true), (std::vector<records::InputMessage>{in::KeyUp{"MetaLeft", ""}}));
}

TEST(WebViewSeam, PageAddressAndNavigation) {
    auto page = page_url_and_origin("https://Quillmarsh.test:443/native-ui");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "https://quillmarsh.test/native-ui");
    EXPECT_EQ(page->origin, "https://quillmarsh.test");
    EXPECT_EQ(page_url_and_origin("http://127.0.0.1:8080/native-ui")->origin, "http://127.0.0.1:8080");
    EXPECT_FALSE(page_url_and_origin("file:///native-ui"));
    EXPECT_FALSE(page_url_and_origin("not a url"));
    testing::ShellFixture f;
    WebViewEvents events(f.shell, f.window);
    EXPECT_TRUE(events.navigation_allowed("about:blank"));
    EXPECT_TRUE(events.navigation_allowed("https://quillmarsh.test/other"));
    EXPECT_FALSE(events.navigation_allowed("https://quillmarsh.test:8443/native-ui"));
    EXPECT_FALSE(events.navigation_allowed("mailto:a@b.c"));
    events.page_message("https://quillmarsh.test/native-ui", R"({"type":"ready","v":1})");
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::Ready);
    events.hotkey(2);
    EXPECT_EQ(f.last_posted("command"), R"({"type":"command","action":"fullscreen"})");
    events.failed("the web view's process failed (2)");
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::NativeMenu);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell

namespace quillmarsh::viewer::shell {
namespace {

TEST(ShellVideoLayout, StreamSizeFollowsTheDisplayAndTheResolution) {
    struct Row {
        json::Value resolution;
        std::optional<records::ViewerDisplay> screen;
        std::pair<std::uint32_t, std::uint32_t> stream;
    } rows[] = {
        {json::Value(720), std::nullopt, {1280, 720}},
        {json::Value("native"), std::nullopt, {2560, 1440}},
        {json::Value("auto"), records::ViewerDisplay{1280, 540, 2, 60}, {1920, 1080}},
        {json::Value("auto"), records::ViewerDisplay{1280, 300, 1, 60}, {2560, 1440}},
    };
    for (const Row& row : rows) {
        json::Value settings(json::Object{});
        settings.set("resolution", row.resolution);
        testing::ShellFixture f(settings);
        if (row.screen) f.shell->post_window_state(false, row.screen);
        records::control::Monitors monitors;
        monitors.list = {{0, "Main", 2560, 1440, 0, 0, 1, true}};
        f.shell->show_host_notice(monitors);
        const VideoLayout layout = f.shell->layout_video({1600, 900}, {1920, 1080}, 1);
        EXPECT_EQ(layout.stream_size, row.stream) << json::to_text(row.resolution);
        EXPECT_EQ(layout.video, (WindowRect{0, 0, 1600, 900}));
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::shell

#include "shell/window_shell.hpp"

namespace quillmarsh::viewer::shell {
namespace {

TEST(WindowShellAdapter, WindowCallsReachTheShell) {
    testing::ShellFixture f;
    WindowShell adapter(f.shell, f.window);
    window::Shell& shell = adapter;
    f.ready();
    shell.set_setting_from_menu("statsOverlay", json::Value(true));
    EXPECT_EQ(f.calls.count("apply_overlay_settings"), 1u);
    EXPECT_TRUE(shell.note_audio_started());
    EXPECT_FALSE(shell.note_audio_started());
    shell.post_touch("down", 4, 1.5, 2.5, true);
    window::StatsForShell stats;
    stats.stream_size = {1280, 720};
    stats.decoder_label = "software";
    shell.publish_stats(stats);
    shell.check_interface_load();
    EXPECT_EQ(f.last_posted("touch"), R"({"type":"touch","kind":"down","id":4,"x":1.5,"y":2.5,"primary":true})");
    EXPECT_NE(f.last_posted("stats").find(R"("width":1280,"height":720)"), std::string::npos);
    shell.disconnect();
    EXPECT_EQ(f.calls.count("disconnect"), 1u);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell

namespace quillmarsh::viewer::shell {
namespace {

TEST(ShellHandle, HighlightGrowsByTheDockOffsetAndTowardsTheMiddle) {
    struct Row {
        double dock_offset;
        double handle_y;
        WindowRect expected;
    } rows[] = {
        {0.5, 700, {96, 696, 58, 14}},
        {0, 700, {100, 696, 58, 14}},
        {0, 20, {100, 20, 58, 14}},
    };
    for (const Row& row : rows) {
        json::Value settings(json::Object{});
        settings.set("dockOffset", json::Value(row.dock_offset));
        settings.set("accent", json::Value("ember"));
        testing::ShellFixture f(settings);
        f.ready();
        f.shell->set_view_size(1000, 800, f.window);
        f.page_message(fmt::format(R"({{"type":"layout","layout":{{"reducedMotion":true,"handle":{{"x":100,"y":{},"width":50,"height":10}},)"
                                   R"("revealZone":{{"x":0,"y":0,"width":1000,"height":800}}}}}})",
                                   row.handle_y));
        ASSERT_FALSE(f.window.handles.empty());
        ASSERT_TRUE(f.window.handles.back());
        EXPECT_EQ(f.window.handles.back()->width, 50);  // not shown yet
        ASSERT_TRUE(f.shell->reveal_zone_hover(500, 400, false, false, f.window));
        f.shell->update_handle(f.window);
        const HandleState& h = *f.window.handles.back();
        EXPECT_EQ((WindowRect{h.x, h.y, h.width, h.height}), row.expected) << row.dock_offset << " " << row.handle_y;
        EXPECT_EQ(h.red, 254);
        EXPECT_TRUE(h.hovered);
        EXPECT_EQ(h.scale, 2);  // no layout scale and no screen reported
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
