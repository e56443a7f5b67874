#include "shell_fakes.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

std::vector<std::string> logs(const ShellFixture& f) {
    std::vector<std::string> out;
    for (const auto& t : f.window.posted)
        if (t.starts_with(R"({"type":"log")")) out.push_back(t);
    return out;
}

TEST(ShellConnection, RestoredConnectionNeverAsksForFullScreen) {
    json::Value settings(json::Object{});
    settings.set("autoFullscreen", json::Value(true));
    ShellFixture f(settings);
    f.ready();
    EXPECT_TRUE(f.shell->on_connection_event(ports::event::Connected{}));
    EXPECT_FALSE(f.shell->on_connection_event(ports::event::Connected{}));
    f.shell->on_connection_event(ports::event::Reconnecting{});
    EXPECT_FALSE(f.shell->on_connection_event(ports::event::Connected{}));
    f.deliver();
    EXPECT_EQ(logs(f).back(), R"({"type":"log","level":"info","message":"Connection restored"})");
    EXPECT_EQ(f.calls.count("resync_held_input"), 1u);
    ShellFixture g(settings);
    g.shell->post_window_state(true, std::nullopt);
    EXPECT_FALSE(g.shell->on_connection_event(ports::event::Connected{}));
}

TEST(ShellConnection, EndTexts) {
    struct Row {
        std::string text;
        std::string state;
        std::string notice;
    } rows[] = {
        {"SIGNALING CLOSED by peer", R"({"type":"state","state":"failed","reason":"connection-lost","detail":"SIGNALING CLOSED by peer"})",
         R"({"type":"log","level":"error","message":"Failed: SIGNALING CLOSED by peer"})"},
        {"bye", R"({"type":"state","state":"closed","reason":null,"detail":"bye"})",
         R"({"type":"log","level":"info","message":"Disconnected: bye"})"},
    };
    for (const Row& row : rows) {
        ShellFixture f;
        f.ready();
        f.shell->on_connection_event(ports::event::Ended{row.text});
        f.deliver();
        EXPECT_EQ(f.last_posted("state"), row.state);
        EXPECT_EQ(logs(f).back(), row.notice);
        EXPECT_EQ(f.calls.count("release_held_keys"), 1u);
    }
}

TEST(ShellConnection, UnexpectedEndHoldsUntilANewAttempt) {
    ShellFixture f;
    f.ready();
    f.shell->connection_ended_unexpectedly();
    f.shell->on_connection_event(ports::event::Connected{});
    f.deliver();
    EXPECT_EQ(f.last_posted("state"), R"({"type":"state","state":"failed","reason":"unknown","detail":"The connection ended unexpectedly."})");
    f.shell->on_session_started(false);
    f.shell->on_connection_event(ports::event::Connected{});
    f.deliver();
    EXPECT_EQ(f.last_posted("state"), R"({"type":"state","state":"connected","reason":null,"detail":null})");
}

TEST(ShellConnection, DisplaysOfferAllOnlyWithinTheLimit) {
    struct Row {
        std::uint32_t third_width;
        bool suffix;
    } rows[] = {{8192 - 2 * 1920, true}, {8193 - 2 * 1920, false}};
    for (const Row& row : rows) {
        json::Value settings(json::Object{});
        settings.set("monitor", json::Value("all"));
        ShellFixture f(settings);
        f.ready();
        records::control::StreamConfig config;
        config.all_displays = true;
        f.shell->show_host_notice(config);
        records::control::Monitors monitors;
        monitors.list = {{0, "A", 1920, 2160, 0, 0, 1, true}, {1, "B", 1920, 2160, 1920, 0, 1, false},
                         {2, "C", row.third_width, 2160, 3840, 0, 1, false}};
        f.shell->show_host_notice(monitors);
        f.deliver();
        const std::string suffix = " · all displays can be shown at once";
        bool shown = false;
        const std::string listed =
            fmt::format("Remote displays: A 1920 \u00d7 2160, B 1920 \u00d7 2160, C {} \u00d7 2160", row.third_width);
        for (const auto& t : logs(f)) shown = shown || t.find(listed + suffix) != std::string::npos;
        EXPECT_EQ(shown, row.suffix);
        EXPECT_EQ(f.calls.count("apply_display"), row.suffix ? 1u : 0u);
    }
}

TEST(ShellConnection, LayoutAnswersOfOlderRevisionsAreIgnored) {
    json::Value settings(json::Object{});
    settings.set("matchWindow", json::Value(true));
    ShellFixture f(settings);
    f.run([&]() -> runtime::awaitable<void> {
        records::control::StreamConfig config;
        config.display_resize = true;
        f.shell->show_host_notice(config);
        f.shell->set_view_size(1280, 800, f.window);
        co_await runtime::sleep(1s);
    });
    if (f.session.layouts.size() != 1) return ADD_FAILURE() << "no layout request";
    const std::uint32_t id = f.session.layouts[0].request_id;
    f.shell->show_host_notice(records::control::DisplayLayoutResult{id - 1, 1280, 800, std::nullopt});
    f.shell->show_host_notice(records::control::DisplayLayoutResult{id, 1280, 800, std::nullopt});
    f.ready();
    EXPECT_NE(f.last_posted("stream").find(R"("layoutStatus":"Host desktop 1280 × 800, matching this window.")"), std::string::npos);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
