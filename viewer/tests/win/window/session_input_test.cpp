#include "win/window/session_input.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "quillmarsh/json/write.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "input/modifiers.hpp"
#include "quillmarsh/platform/recording_window.hpp"
#include "win/window/window_fakes.hpp"

namespace quillmarsh::viewer::window {
namespace {

namespace ev = platform::window::event;

// A session that keeps each input message as the text of its value.
class InputSession final : public ports::Session {
public:
    void close_exchange() override {}
    void stop() override {}
    void send_input(ports::InputMessage m) override { sent.push_back(json::to_sorted_text(m.value)); }
    std::vector<std::string> sent;
};

// The window focused, the pointer over it at `at`, nothing grabbed.
class FakeGrabs final : public platform::window::WindowInput {
public:
    bool has_focus() const override { return true; }
    std::optional<std::pair<double, double>> pointer_position() const override { return at; }
    bool key_down(std::uint32_t keycode) const override { return down.contains(keycode); }
    Result<void> grab_keyboard() override { return {}; }
    void ungrab_keyboard() override {}
    void grab_pointer() override { grabbed = true; }
    void ungrab_pointer() override { grabbed = false; }
    std::uint64_t watch_readable(int, std::function<void()>) override { return 1; }
    void unwatch(std::uint64_t) override {}
    std::optional<std::pair<double, double>> at = std::pair{640.0, 360.0};
    bool grabbed = false;
    std::set<std::uint32_t> down;
};

struct SessionInputFixture : ::testing::Test {
    ports::SessionHandle handle{ports::SessionGrant{}, {}};
    WindowState state{handle};
    platform::window::RecordingWindow window;
    FakeGrabs grabs;
    testing::RecordingShell shell;
    std::shared_ptr<InputSession> session = std::make_shared<InputSession>();
    std::unique_ptr<SessionInput> input;
    InputEntryPoints entry;

    void SetUp() override {
        state.active = true;
        state.stream_width = 1920;
        state.stream_height = 1080;
        SessionInputOptions options;
        options.open_raw_motion = [] { return fail("no raw motion here"); };
        options.hotkey_action = [this](std::size_t index) { session->sent.push_back("hotkey " + std::to_string(index)); };
        input = std::make_unique<SessionInput>(state, window, grabs, shell, std::move(options));
        entry = input->entry_points();
        const auto attempt = handle.begin_attempt({}, true);
        handle.attach(session, attempt->second, attempt->first);
    }
};

// X keycode 38 is A, 50 left Shift; GTK's buttons 1 left, 3 right, 8 back.
TEST_F(SessionInputFixture, WindowEventsReachTheSessionAsInputRecords) {
    constexpr std::uint32_t kShift = 1;
    entry.pointer_motion(ev::PointerMotion{320, 180, false});
    entry.pointer_button(ev::PointerButton{true, 1, 320, 180});
    EXPECT_TRUE(grabs.grabbed) << "a held button keeps the pointer";
    entry.pointer_button(ev::PointerButton{false, 1, 320, 180});
    EXPECT_FALSE(grabs.grabbed);
    entry.pointer_button(ev::PointerButton{true, 8, 1280, 720});
    entry.scroll(ev::Scroll{0, 1});
    entry.scroll(ev::Scroll{0.25, 0});
    entry.key(ev::Key{true, 'a', 38, kShift});  // Shift held before the window had the focus
    entry.key(ev::Key{true, 'a', 38, kShift});  // the local repeat
    entry.key(ev::Key{false, 'a', 38, kShift});
    entry.key(ev::Key{false, 'a', 38, 0});      // no second key-up
    entry.release_all_keys();
    EXPECT_EQ(session->sent, (std::vector<std::string>{
                                 R"({"t":"mm","x":0.25,"y":0.25})",
                                 R"({"t":"mm","x":0.25,"y":0.25})",
                                 R"({"b":0,"t":"md","x":0.25,"y":0.25})",
                                 R"({"b":0,"t":"mu","x":0.25,"y":0.25})",
                                 R"({"t":"mm","x":1.0,"y":1.0})",
                                 R"({"b":3,"t":"md","x":1.0,"y":1.0})",
                                 R"({"dx":0.0,"dy":40.0,"t":"mw"})",
                                 R"({"dx":10.0,"dy":0.0,"t":"mw"})",
                                 R"({"code":"ShiftLeft","key":"","t":"kd"})",
                                 R"({"code":"KeyA","key":"","t":"kd"})",
                                 R"({"code":"ShiftLeft","key":"","t":"ku"})",
                                 R"({"code":"ShiftLeft","key":"","t":"kd"})",
                                 R"({"code":"KeyA","key":"","t":"kd"})",
                                 R"({"code":"ShiftLeft","key":"","t":"ku"})",
                                 R"({"code":"KeyA","key":"","t":"ku"})",
                                 R"({"b":3,"t":"mu","x":-1.0,"y":-1.0})",
                             }));
}

// The page's pointer comes in DOM button numbers and its wheel in DOM units, both sent as they are.
TEST_F(SessionInputFixture, ThePagesPointerAndWheelReachTheSessionAsGiven) {
    entry.page_pointer(shell::PointerKind::Move, 960, 540, 0);
    entry.page_pointer(shell::PointerKind::Down, 320, 180, 0);
    entry.page_pointer(shell::PointerKind::Up, 320, 180, 0);
    entry.page_pointer(shell::PointerKind::Down, 320, 180, 2);
    entry.page_pointer(shell::PointerKind::Up, 320, 180, 2);
    entry.page_pointer(shell::PointerKind::Down, 320, 180, 5);  // no such button
    entry.page_wheel(0, 40);
    EXPECT_EQ(session->sent, (std::vector<std::string>{
                                 R"({"t":"mm","x":0.75,"y":0.75})",
                                 R"({"t":"mm","x":0.25,"y":0.25})",
                                 R"({"b":0,"t":"md","x":0.25,"y":0.25})",
                                 R"({"b":0,"t":"mu","x":0.25,"y":0.25})",
                                 R"({"t":"mm","x":0.25,"y":0.25})",
                                 R"({"b":2,"t":"md","x":0.25,"y":0.25})",
                                 R"({"b":2,"t":"mu","x":-1.0,"y":-1.0})",  // a right drag is relative
                                 R"({"dx":0.0,"dy":40.0,"t":"mw"})",
                             }));
}

// Released, the pointer stays absolute over a hidden host cursor until the next click in the video.
TEST_F(SessionInputFixture, ReleasingThePointerHoldsOffRelativeModeUntilAClick) {
    runtime::VirtualClock clock;
    state.host_cursor_hidden = true;
    entry.refresh_window_state();
    const auto dwell = [&] {
        entry.pointer_motion(ev::PointerMotion{640, 360, false});
        clock.advance(std::chrono::milliseconds(400));
        entry.pointer_motion(ev::PointerMotion{641, 360, false});
        return state.relative.load();
    };
    EXPECT_TRUE(dwell()) << "a hidden host cursor takes the pointer after the dwell";
    entry.release_pointer();
    EXPECT_FALSE(state.relative.load());
    EXPECT_FALSE(dwell()) << "released";
    entry.pointer_button(ev::PointerButton{true, 1, 640, 360});
    entry.pointer_button(ev::PointerButton{false, 1, 640, 360});
    EXPECT_TRUE(dwell()) << "a click in the video takes it back";
}

TEST_F(SessionInputFixture, AltCmdSendsTheLeftAltAsTheCommandKey) {
    state.alt_cmd = true;
    input->apply_settings(json::Object{});
    entry.key(ev::Key{true, 0, 64, 0});  // left Alt
    entry.key(ev::Key{false, 0, 64, 0});
    EXPECT_EQ(session->sent, (std::vector<std::string>{R"({"code":"MetaLeft","key":"","t":"kd"})",
                                                       R"({"code":"MetaLeft","key":"","t":"ku"})"}));
}

// X keycodes 38 A, 10 Digit1, 39 S, 37 left Ctrl, 50 left Shift, 64 left Alt, 133 left Super; GTK button 1 left, 3 right.
struct ReleaseCase {
    const char* name;
    bool alt_cmd = false, swap_ctrl_cmd = false;
    std::vector<std::uint32_t> keys, buttons;
    std::function<void(SessionInputFixture&)> release;
    std::vector<std::string> sent;  // from the release on
    bool buttons_kept = false;
    friend void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }
};

const auto kReleaseEntry = [](SessionInputFixture& f) { f.entry.release_all_keys(); };

class HeldInputRelease : public SessionInputFixture, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(HeldInputRelease, HostSeesThis) {
    const ReleaseCase& c = GetParam();
    state.alt_cmd = c.alt_cmd;
    state.swap_ctrl_cmd = c.swap_ctrl_cmd;
    input->apply_settings(json::Object{});
    for (std::uint32_t key : c.keys) entry.key(ev::Key{true, 0, key, 0});
    for (std::uint32_t button : c.buttons) entry.pointer_button(ev::PointerButton{true, button, 320, 180});
    const std::size_t before = session->sent.size();
    c.release(*this);
    EXPECT_EQ(std::vector<std::string>(session->sent.begin() + static_cast<std::ptrdiff_t>(before), session->sent.end()), c.sent);
    EXPECT_EQ(grabs.grabbed, c.buttons_kept) << "only a held button keeps the pointer";
}

INSTANTIATE_TEST_SUITE_P(
    SessionInput, HeldInputRelease,
    ::testing::Values(
        ReleaseCase{.name = "modifiers_first",
                    .keys = {38, 50, 10, 37},
                    .release = kReleaseEntry,
                    .sent = {R"({"code":"ControlLeft","key":"","t":"ku"})", R"({"code":"ShiftLeft","key":"","t":"ku"})",
                             R"({"code":"Digit1","key":"","t":"ku"})", R"({"code":"KeyA","key":"","t":"ku"})"}},
        ReleaseCase{.name = "alt_cmd_releases_the_command_key_it_pressed",
                    .alt_cmd = true,
                    .keys = {38, 64},
                    .buttons = {1, 3},
                    .release = kReleaseEntry,
                    .sent = {R"({"code":"MetaLeft","key":"","t":"ku"})", R"({"code":"KeyA","key":"","t":"ku"})",
                             R"({"b":0,"t":"mu","x":-1.0,"y":-1.0})", R"({"b":2,"t":"mu","x":-1.0,"y":-1.0})"}},
        ReleaseCase{.name = "swap_ctrl_cmd_exchanges_ctrl_and_command",
                    .swap_ctrl_cmd = true,
                    .keys = {37, 133},
                    .release = kReleaseEntry,
                    .sent = {R"({"code":"MetaLeft","key":"","t":"ku"})", R"({"code":"ControlLeft","key":"","t":"ku"})"}},
        ReleaseCase{.name = "a_hotkey_releases_before_its_action",
                    .keys = {38, 37, 64, 50},
                    .buttons = {1},
                    .release =
                        [](SessionInputFixture& f) {
                            f.grabs.down.insert(64);
                            f.entry.key(ev::Key{true, 0, 39, input::kControlMask | input::kShiftMask | input::kMod1Mask});
                        },
                    .sent = {R"({"code":"AltLeft","key":"","t":"ku"})", R"({"code":"ControlLeft","key":"","t":"ku"})",
                             R"({"code":"ShiftLeft","key":"","t":"ku"})", R"({"code":"KeyA","key":"","t":"ku"})",
                             R"({"b":0,"t":"mu","x":-1.0,"y":-1.0})", "hotkey 0"}},
        ReleaseCase{.name = "letting_go_of_the_pointer_releases_only_buttons",
                    .keys = {64},
                    .buttons = {3},
                    .release =
                        [](SessionInputFixture& f) {
                            f.entry.release_pointer();
                            f.entry.release_all_keys();
                        },
                    .sent = {R"({"b":2,"t":"mu","x":-1.0,"y":-1.0})", R"({"code":"AltLeft","key":"","t":"ku"})"}},
        ReleaseCase{.name = "a_lost_grab_releases_the_buttons_and_keeps_the_keys",
                    .keys = {50},
                    .buttons = {1, 3},
                    .release = [](SessionInputFixture& f) { f.entry.release_all_buttons(); },
                    .sent = {R"({"b":0,"t":"mu","x":-1.0,"y":-1.0})", R"({"b":2,"t":"mu","x":-1.0,"y":-1.0})"}},
        ReleaseCase{.name = "a_restored_connection_gets_the_releases_and_the_window_keeps_what_it_holds",
                    .keys = {38, 50},
                    .buttons = {1},
                    .release =
                        [](SessionInputFixture& f) {
                            f.entry.resend_held_releases();
                            f.entry.resend_held_releases();
                        },
                    .sent = {R"({"code":"ShiftLeft","key":"","t":"ku"})", R"({"code":"KeyA","key":"","t":"ku"})",
                             R"({"b":0,"t":"mu","x":-1.0,"y":-1.0})", R"({"code":"ShiftLeft","key":"","t":"ku"})",
                             R"({"code":"KeyA","key":"","t":"ku"})", R"({"b":0,"t":"mu","x":-1.0,"y":-1.0})"},
                    .buttons_kept = true}));

// The window hands its records to the session by value, and the session reads them back.
TEST(SessionInputValues, EveryKindReadsBackAsItWasSent) {
    namespace in = records::input;
    const records::InputMessage sent[] = {
        in::MouseMove{0.25, 1.0},
        in::MouseRelative{-3, 7},
        in::MouseDown{4, -1, -1},
        in::MouseUp{2, 0.5, 0.125},
        in::Wheel{0, -40},
        in::KeyDown{"MetaLeft", ""},
        in::KeyUp{"KeyA", ""},
        in::Gamepad{.i = 3, .b = std::vector<float>(17, 0.33f), .a = {0, -1, 0.5f, 1}, .k = std::nullopt},
        in::Gamepad{.i = 0, .b = {}, .a = {}, .k = std::string(in::kPlayStationKind)},
    };
    for (const auto& message : sent) {
        const json::Value value = records::input_message_value(message);
        auto read = records::read_input_message(value);
        ASSERT_TRUE(read) << json::to_sorted_text(value);
        EXPECT_EQ(*read, message) << json::to_sorted_text(value);
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::window
