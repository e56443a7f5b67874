#include "shell_fakes.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

TEST(ShellLoad, WatchdogKeepsLoadingAtTwentySecondsAndFallsBackJustAfter) {
    ShellFixture f;
    log::Capture logs;
    f.clock.advance(20s);
    f.deliver();
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::Loading);
    f.clock.advance(1ms);
    f.deliver();
    f.deliver();
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::NativeMenu);
    EXPECT_EQ(f.calls.count("set_native_menu on"), 1u);
    EXPECT_EQ(logs.count("the session interface did not load in time: using the native menu"), 1u);
}

TEST(ShellLoad, TextsPostedWhileLoadingAreDroppedAndReadyGetsTheWholeState) {
    ShellFixture f;
    f.shell->notify("info", "early");
    f.deliver();
    EXPECT_TRUE(f.window.posted.empty());
    f.clock.advance(25s);
    f.deliver();  // the watchdog chose the native menu
    f.ready();
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::Ready);
    EXPECT_EQ(f.calls.count("set_native_menu off"), 1u);
    std::vector<std::string> types;
    for (const auto& t : f.window.posted) types.push_back(t.substr(9, t.find('"', 9) - 9));
    EXPECT_EQ(types, (std::vector<std::string>{"init", "view", "stream", "displays", "runtime", "audio", "transfer"}));
    f.shell->notify("info", "later");
    f.deliver();
    EXPECT_EQ(f.last_posted("log"), R"({"type":"log","level":"info","message":"later"})");
    f.ready();  // a reload: everything again
    EXPECT_EQ(f.posted("init"), 2u);
}

TEST(ShellLoad, OtherVersionsOriginsAndRubbish) {
    ShellFixture f;
    log::Capture logs;
    f.page_message(R"({"type":"ready","v":2})");
    EXPECT_TRUE(logs.contains("the session interface speaks bridge 2 (this app 1): using the native menu"));
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::NativeMenu);
    EXPECT_TRUE(f.window.posted.empty());
    f.shell->handle_bridge_message("https://quillmarsh.test:8443/native-ui", R"({"type":"ready","v":1})", f.window);
    EXPECT_TRUE(logs.contains("ignoring a bridge message from another origin"));
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::NativeMenu);
    f.page_message(R"({"type":"ready"})");
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::NativeMenu);
}

TEST(ShellLoad, NoPageStillEmptiesTheOutbox) {
    ShellFixture f(json::Value(json::Object{}), false);
    f.shell->notify("warn", "x");
    f.deliver();
    EXPECT_EQ(f.shell->ui_state(), UiState::Kind::Off);
    EXPECT_TRUE(f.window.posted.empty());
}

TEST(ShellState, SameKeyboardStatusTwicePostsOnce) {
    ShellFixture f;
    f.ready();
    f.shell->set_keyboard_status("active", std::nullopt);
    f.shell->set_keyboard_status("active", std::nullopt);
    f.deliver();
    EXPECT_EQ(f.posted("runtime"), 2u);  // one with ready, one for the change
}

TEST(ShellState, RendererChangePostsInitWithTheNewLabel) {
    ShellFixture f;
    f.ready();
    f.shell->set_renderer("OpenGL · software decoder");
    f.shell->set_renderer("OpenGL · software decoder");
    f.deliver();
    EXPECT_EQ(f.posted("init"), 2u);
    EXPECT_NE(f.last_posted("init").find(R"("renderer":"OpenGL · software decoder")"), std::string::npos);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
