#include "win/window/session_window.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/platform/recording_window.hpp"
#include "win/window/window_fakes.hpp"

namespace quillmarsh::viewer::window {
namespace {

namespace ev = platform::window::event;
using namespace std::chrono_literals;

struct SessionWindowFixture : ::testing::Test {
    ports::SessionHandle handle{[] {
        ports::SessionGrant g;
        g.name = "Study PC";
        return g;
    }(), {}};
    WindowState state{handle};
    platform::window::RecordingWindow window;
    testing::RecordingShell shell;
    std::vector<std::string> log;
    std::vector<ConnectRequest> requests;
    std::unique_ptr<SessionWindow> session_window;

    void SetUp() override { make({}); }
    void make(ports::ConnectOptions launch) {
        state.post = [this](std::uint32_t m) { return window.post(m); };
        InputEntryPoints input;
        input.release_all_keys = [this] { log.push_back("release all keys"); };
        input.set_keyboard_hook = [this](bool on) { log.push_back(on ? "hook on" : "hook off"); };
        input.set_relative_pointer = [this](bool on) { log.push_back(on ? "relative on" : "relative off"); };
        SessionWindowOptions options;
        options.launch = launch;
        options.close_pause = 1ms;
        options.request_session = [this](ConnectRequest r) { requests.push_back(std::move(r)); };
        options.save_settings = [this] { log.push_back("save settings"); };
        options.quit = [this] { log.push_back("quit"); };
        session_window = std::make_unique<SessionWindow>(state, window, shell, std::move(input), std::move(options));
    }
};

TEST_F(SessionWindowFixture, LosingTheFocusUnderTwoFingersCancelsBoth) {
    session_window->handle(ev::Touch{ev::Touch::Kind::Down, 1, 10, 20, true});
    session_window->handle(ev::Touch{ev::Touch::Kind::Down, 2, 30, 40, false});
    session_window->handle(ev::Touch{ev::Touch::Kind::Move, 2, 32, 44, false});
    session_window->handle(ev::Touch{ev::Touch::Kind::Move, 9, 1, 1, false});  // never seen down
    session_window->handle(ev::Focus{false});
    session_window->handle(ev::Touch{ev::Touch::Kind::Move, 1, 5, 5, true});
    std::vector<std::string> touches;
    for (const auto& call : shell.calls) {
        if (call.starts_with("touch")) touches.push_back(call);
    }
    EXPECT_EQ(touches, (std::vector<std::string>{"touch down 1 10,20 primary", "touch down 2 30,40", "touch move 2 32,44",
                                                 "touch cancel 1 0,0", "touch cancel 2 0,0"}));
    EXPECT_EQ(log, (std::vector<std::string>{"hook off", "relative off", "release all keys"}));
}

TEST_F(SessionWindowFixture, ClosingReleasesInputBeforeTheSessionEnds) {
    auto session = std::make_shared<testing::RecordingSession>();
    const auto attempt = handle.begin_attempt({}, true);
    handle.attach(session, attempt->second, attempt->first);
    session_window->handle(ev::CloseRequested{});
    EXPECT_EQ(log, (std::vector<std::string>{"save settings", "relative off", "hook off", "release all keys", "quit"}));
    EXPECT_EQ(session->calls(), (std::vector<std::string>{"close_exchange", "stop"}));
    EXPECT_TRUE(handle.closing());
    EXPECT_EQ(window.take_calls().back(), "destroy");
    EXPECT_FALSE(window.post(wake::kOverlayText)) << "no wake-ups after the end";
}

TEST_F(SessionWindowFixture, FullScreenCoversTheMonitorAndComesBack) {
    window.monitor_info = platform::window::MonitorInfo{{0, 0, 1920, 1080}, 1.0, 60000};
    session_window->set_full_screen();
    EXPECT_TRUE(session_window->full_screen());
    session_window->set_full_screen();
    EXPECT_FALSE(session_window->full_screen());
    EXPECT_EQ(window.take_calls(),
              (std::vector<std::string>{"place 0,0 1920x1080 undecorated", "place 100,50 1280x720 decorated"}));
    EXPECT_EQ(log, (std::vector<std::string>{"hook on", "hook off"}));
    window.monitor_info.reset();
    session_window->set_full_screen();
    EXPECT_FALSE(session_window->full_screen());
    EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "full screen status Full screen could not start. Try again."),
              shell.calls.end());
}

TEST_F(SessionWindowFixture, TheFailureBoxRetriesOrCloses) {
    state.computer_name = "Study PC";
    window.answers = {0, 1};
    for (int round = 0; round < 2; ++round) {
        state.connect_failure_text = "connection refused (os error 111)";
        session_window->handle(ev::Wake{wake::kConnectFailure});
        EXPECT_EQ(window.last_buttons, (std::vector<std::string>{"Try Again", "Close"}));
        EXPECT_EQ(window.last_question,
                  "Could not reach Study PC.\n\nconnection refused (os error 111)\n\nTry again, or open the link from the "
                  "website once more.");
    }
    EXPECT_EQ(requests.size(), 1u) << "Try Again starts a new attempt";
    EXPECT_EQ(log.back(), "quit") << "Close ends the window";
    session_window->handle(ev::Wake{wake::kConnectFailure});
}

// The page tells of the failure itself: the box comes only in native-menu mode.
TEST_F(SessionWindowFixture, TheFailureBoxComesOnlyWithoutThePage) {
    window.answers = {0};
    state.native_menu = false;
    state.connect_failure_text = "connection refused (os error 111)";
    session_window->handle(ev::Wake{wake::kConnectFailure});
    EXPECT_TRUE(window.last_buttons.empty()) << "no box over the page";
    EXPECT_FALSE(state.connect_failure_text) << "the text is taken all the same";
    state.native_menu = true;
    state.connect_failure_text = "connection refused (os error 111)";
    session_window->handle(ev::Wake{wake::kConnectFailure});
    EXPECT_EQ(window.last_buttons, (std::vector<std::string>{"Try Again", "Close"}));
}

TEST_F(SessionWindowFixture, ADropCarriesTheAltKeysState) {
    for (const bool alt : {false, true}) {
        InputEntryPoints input;
        input.alt_held = [alt] { return alt; };
        session_window = std::make_unique<SessionWindow>(state, window, shell, std::move(input), SessionWindowOptions{});
        shell.calls.clear();
        session_window->handle(ev::FilesDropped{{"/tmp/picture.png"}});
        ASSERT_FALSE(shell.calls.empty());
        EXPECT_EQ(shell.calls.front(), alt ? "paste 1 alt" : "paste 1");
    }
}

// A lost grab lets go of the buttons and the drag only: the keys and the focus stay.
TEST_F(SessionWindowFixture, ALostPointerGrabReleasesTheButtonsAndEndsTheDrag) {
    InputEntryPoints input;
    input.release_all_buttons = [this] { log.push_back("release all buttons"); };
    input.release_all_keys = [this] { log.push_back("release all keys"); };
    input.refresh_window_state = [this] { log.push_back("refresh window state"); };
    session_window = std::make_unique<SessionWindow>(state, window, shell, std::move(input), SessionWindowOptions{});
    shell.calls.clear();
    session_window->handle(ev::PointerGrabLost{});
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"cancel drag"}));
    EXPECT_EQ(log, (std::vector<std::string>{"release all buttons", "refresh window state"}));
}

TEST_F(SessionWindowFixture, TheStartCapsFollowTheDisplay) {
    struct Case {
        const char* name;
        platform::window::MonitorInfo monitor;
        std::uint32_t launch_height, launch_fps;
        bool match_screen;
        std::uint32_t height, fps;
        bool reported;
    };
    const Case cases[] = {
        {"1620 physical rows", {{0, 0, 2880, 1620}, 1.5, 60000}, 2160, 60, false, 1620, 60, false},
        {"launch limit lower", {{0, 0, 2880, 1620}, 1.5, 60000}, 1080, 60, false, 1080, 60, false},
        {"24 Hz stays at the limit", {{0, 0, 1920, 1080}, 1.0, 24000}, 2160, 60, false, 1080, 60, false},
        {"50 Hz", {{0, 0, 1920, 1080}, 1.0, 50000}, 2160, 60, true, 1080, 50, true},
    };
    for (const auto& c : cases) {
        window.monitor_info = c.monitor;
        ports::ConnectOptions launch;
        launch.max_height = c.launch_height;
        launch.max_fps = c.launch_fps;
        make(launch);
        shell.settings_map = json::Object{};
        shell.settings_map.set("matchScreen", c.match_screen);
        requests.clear();
        const auto before = state.video_generation.load();
        session_window->start_connection();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].options.max_height, c.height) << c.name;
        EXPECT_EQ(requests[0].options.max_fps, c.fps) << c.name;
        EXPECT_EQ(requests[0].options.viewer_display.has_value(), c.reported) << c.name;
        EXPECT_EQ(requests[0].attempt, handle.generation()) << c.name;
        EXPECT_EQ(state.video_generation.load(), before + 1) << c.name;
    }
    EXPECT_EQ(state.texts.status_text, "Connecting to Study PC\u2026");
    EXPECT_EQ(session_window->current_display_info(), (records::ViewerDisplay{1920, 1080, 1.0, 50}));
}

TEST_F(SessionWindowFixture, TheMenuButtonOpensTheMenuAndItsChoiceIsCarriedOut) {
    session_window->handle(ev::PointerMotion{1250, 20});
    EXPECT_TRUE(state.menu_button_hover);
    window.menu_choices = {1, 31, 0};
    session_window->handle(ev::PointerButton{true, 1, 1250, 20});
    EXPECT_TRUE(session_window->full_screen());
    EXPECT_FALSE(state.menu_open);
    EXPECT_EQ(window.last_menu.front().text, "Full screen\tCtrl+Alt+Shift+F");
    session_window->show_session_menu();  // "Match your screen": a new attempt
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(*shell.settings_map.find("matchScreen"), json::Value(true));
    session_window->show_session_menu();  // dismissed
    EXPECT_EQ(requests.size(), 1u);
    state.relative = true;
    session_window->handle(ev::PointerButton{true, 1, 1250, 20});
    EXPECT_TRUE(window.menu_choices.empty());
}

TEST_F(SessionWindowFixture, TheOverlayShowsTheStatusOrTheStatistics) {
    window.take_calls();
    json::Value settings = json::Object{};
    settings.set("statsOverlay", true);
    settings.set("overlayX", 1.0);
    session_window->apply_overlay_settings(settings);
    {
        std::lock_guard guard(state.status_lock);
        state.texts.stats_text = "60 fps\nlost 0";
    }
    session_window->handle(ev::Wake{wake::kOverlayText});
    state.set_status_text("Connecting to Study PC\u2026");
    session_window->handle(ev::Wake{wake::kOverlayText});
    state.native_menu = false;
    session_window->handle(ev::Wake{wake::kOverlayText});
    const auto calls = window.take_calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "overlay hidden");
    EXPECT_EQ(calls[1], "overlay 1210,48 58x46 60 fps\nlost 0");
    EXPECT_TRUE(calls[2].starts_with("overlay ")) << calls[2];
    EXPECT_TRUE(calls[2].ends_with("Connecting to Study PC\u2026"));
    EXPECT_EQ(calls[3], "overlay hidden");
}

}  // namespace
}  // namespace quillmarsh::viewer::window
