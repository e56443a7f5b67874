#include "input/keyboard.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "input/key_codes.hpp"
#include "input/shell_keys.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::input {
namespace {

// X keycodes (evdev + 8).
constexpr std::uint32_t kA = 38, kS = 39, kV = 55, kTab = 23, kCaps = 66, kCtrl = 37, kAlt = 64, kSuper = 133, kEsc = 9;

TEST(KeyCodes, KeycodeToIdentifierToCode) {
    struct Case {
        std::uint32_t keycode;
        std::optional<KeyIdentifier> id;
        std::optional<std::string_view> code;
    };
    const Case cases[] = {
        {9, 0x01, "Escape"},          {38, 0x1E, "KeyA"},          {19, 0x0B, "Digit0"},       {50, 0x2A, "ShiftLeft"},
        {66, 0x3A, "CapsLock"},       {91, 0x53, "NumpadDecimal"}, {94, 0x56, "IntlBackslash"}, {96, 0x58, "F12"},
        {77, 0xE045, "NumLock"},      {78, 0x46, "ScrollLock"},    {127, 0x45, std::nullopt},  {125, 0x59, "NumpadEqual"},
        {97, 0x73, "IntlRo"},         {100, 0x79, "Convert"},      {102, 0x7B, "NonConvert"},  {132, 0x7D, "IntlYen"},
        {104, 0xE01C, "NumpadEnter"}, {105, 0xE01D, "ControlRight"}, {106, 0xE035, "NumpadDivide"},
        {107, 0xE037, "PrintScreen"}, {108, 0xE038, "AltRight"},   {110, 0xE047, "Home"},      {111, 0xE048, "ArrowUp"},
        {113, 0xE04B, "ArrowLeft"},   {116, 0xE050, "ArrowDown"},  {119, 0xE053, "Delete"},    {121, 0xE020, "AudioVolumeMute"},
        {122, 0xE02E, "AudioVolumeDown"}, {123, 0xE030, "AudioVolumeUp"}, {133, 0xE05B, "MetaLeft"},
        {134, 0xE05C, "MetaRight"},   {135, 0xE05D, "ContextMenu"}, {191, 0x64, "F13"},        {201, 0x6E, "F23"},
        {202, 0x76, "F24"},           {7, std::nullopt, std::nullopt}, {93, std::nullopt, std::nullopt},
        {255, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identifier_for_keycode(c.keycode), c.id) << c.keycode;
        if (c.id) EXPECT_EQ(dom_code_for_key(*c.id), c.code) << c.keycode;
    }
    EXPECT_EQ(dom_code_for_key(0x54), std::nullopt);
    EXPECT_EQ(dom_code_for_key(0xE046), std::nullopt);
}

TEST(Modifiers, MissingRemotely) {
    using Pressed = std::set<std::string, std::less<>>;
    struct Case {
        const char* code;
        ModifierState state;
        Pressed pressed;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"KeyA", {.shift = true}, {}, {"ShiftLeft"}},
        {"KeyA", {.shift = true}, {"ShiftRight"}, {}},
        {"KeyA", {.shift = true, .ctrl = true, .alt = true, .win = true}, {"AltRight"},
         {"ShiftLeft", "ControlLeft", "MetaLeft"}},
        {"ShiftLeft", {.shift = true, .ctrl = true}, {}, {}},
        {"MetaRight", {.win = true}, {}, {}},
        {"KeyB", {}, {"ShiftLeft"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(modifiers_missing_remotely(c.code, c.state, c.pressed), c.missing) << c.code;
    EXPECT_EQ(modifier_state(kShiftMask | kMod1Mask), (ModifierState{.shift = true, .alt = true}));
}

TEST(ShellKeys, HotkeysAndRemapping) {
    const HotkeyModifiers all{.ctrl = true, .left_alt = true, .shift = true};
    EXPECT_EQ(match_shell_hotkey("KeyS", all), 0u);
    EXPECT_EQ(match_shell_hotkey("KeyQ", all), 10u);
    EXPECT_EQ(match_shell_hotkey("KeyB", all), kNoHotkey);
    EXPECT_EQ(match_shell_hotkey("KeyS", {.ctrl = true, .left_alt = true, .shift = true, .right_alt = true}), kNoHotkey);
    EXPECT_EQ(match_shell_hotkey("KeyS", {.ctrl = true, .shift = true}), kNoHotkey);
    EXPECT_EQ(modifier_key_name("MetaLeft", {.swap_ctrl_cmd = true, .alt_cmd = true}), "AltLeft");
    EXPECT_EQ(modifier_key_name("ControlRight", {.swap_ctrl_cmd = true}), "MetaRight");
    EXPECT_EQ(modifier_key_name("ControlLeft", {.swap_ctrl_cmd = true, .alt_cmd = true}), "ControlLeft");
    EXPECT_EQ(modifier_key_name("KeyA", {.alt_cmd = true}), "KeyA");
}

// The session window as the keyboard sees it; what it is asked to do goes into the same log as the sent keys.
class FakeWindow final : public KeyboardWindow {
public:
    std::vector<std::string> log;
    std::set<std::uint32_t> held;
    bool interface = false, grab_fails = false;

    bool interface_open() override { return interface; }
    void close_interface() override { interface = false, log.push_back("interface closed"); }
    bool web_view_has_focus() override { return false; }
    bool page_holds_keyboard() override { return false; }
    bool is_foreground() override { return true; }
    bool relative_mode() override { return false; }
    bool session_running() override { return true; }
    bool key_held(std::uint32_t keycode) override { return held.contains(keycode); }
    void run_hotkey_action(std::size_t index) override { log.push_back("hotkey " + std::to_string(index)); }
    void paste_clipboard() override { log.push_back("paste"); }
    void receive_clipboard() override { log.push_back("receive"); }
    void release_held_input() override { log.push_back("held input released"); }
    void set_keyboard_status(std::string_view state, std::optional<std::string_view> reason) override {
        log.push_back(std::string("keyboard ") + std::string(state) + (reason ? " " + std::string(*reason) : ""));
    }
    Result<void> grab_keyboard() override {
        if (grab_fails) return fail("already grabbed");
        return {};
    }
    void ungrab_keyboard() override { log.push_back("ungrabbed"); }
};

struct Rig {
    FakeWindow window;
    InputSender sender{[this](records::InputMessage m) {
        if (auto* d = std::get_if<records::input::KeyDown>(&m)) window.log.push_back("kd " + d->code);
        if (auto* u = std::get_if<records::input::KeyUp>(&m)) window.log.push_back("ku " + u->code);
    }};
    Keyboard keyboard{window, sender};
    void key(std::uint32_t keycode, bool down, std::uint32_t state = 0) { keyboard.handle_key({keycode, down, state}); }
};

struct KeyScenario {
    const char* name;
    std::function<void(Rig&)> script;
    std::vector<std::string> log;
    friend void PrintTo(const KeyScenario& c, std::ostream* os) { *os << c.name; }
};

class KeyScenarios : public ::testing::TestWithParam<KeyScenario> {};

TEST_P(KeyScenarios, HostSeesThis) {
    log::Capture capture;
    Rig rig;
    GetParam().script(rig);
    EXPECT_EQ(rig.window.log, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyScenarios,
    ::testing::Values(
        KeyScenario{"held_a_repeats",
                    [](Rig& r) {
                        for (int i = 0; i < 3; ++i) r.key(kA, true);
                        r.key(kA, false);
                    },
                    {"kd KeyA", "kd KeyA", "kd KeyA", "ku KeyA"}},
        KeyScenario{"shift_held_before_focus",
                    [](Rig& r) {
                        r.key(kA, true, kShiftMask);
                        r.key(kA, false, kShiftMask);
                    },
                    {"kd ShiftLeft", "kd KeyA", "ku ShiftLeft", "ku KeyA"}},
        KeyScenario{"ctrl_v_pastes_and_represses_ctrl",
                    [](Rig& r) {
                        r.key(kCtrl, true);
                        r.window.held.insert(kCtrl);
                        r.key(kV, true, kControlMask);
                        r.key(kV, false, kControlMask);
                        r.key(kA, true, kControlMask);
                    },
                    {"kd ControlLeft", "ku ControlLeft", "paste", "kd ControlLeft", "kd KeyA"}},
        KeyScenario{"caps_lock_once",
                    [](Rig& r) {
                        r.key(kCaps, true);
                        r.key(kCaps, true, kLockMask);
                        r.key(kCaps, false, kLockMask);
                    },
                    {"kd CapsLock", "ku CapsLock"}},
        KeyScenario{"alt_tab_under_the_grab",
                    [](Rig& r) {
                        r.keyboard.set_keyboard_hook(true);
                        r.key(kAlt, true);
                        r.key(kTab, true, kMod1Mask);
                        r.key(kTab, true, kMod1Mask);
                        r.key(kTab, false, kMod1Mask);
                        r.key(kAlt, false, kMod1Mask);
                        r.keyboard.set_keyboard_hook(false);
                    },
                    {"keyboard active", "kd AltLeft", "kd Tab", "ku Tab", "ku AltLeft", "keyboard inactive", "ungrabbed"}},
        KeyScenario{"alt_cmd_wins_over_swap",
                    [](Rig& r) {
                        r.sender.set_swap({.swap_ctrl_cmd = true, .alt_cmd = true});
                        r.key(kSuper, true);
                        r.key(kSuper, false, kMod4Mask);
                    },
                    {"kd AltLeft", "ku AltLeft"}},
        KeyScenario{"grab_refused",
                    [](Rig& r) {
                        r.window.grab_fails = true;
                        r.keyboard.set_keyboard_hook(true);
                        EXPECT_FALSE(r.keyboard.hook_active());
                    },
                    {"keyboard refused Windows could not capture system keys. Leave full screen and try again."}},
        KeyScenario{"hotkey_never_reaches_the_host",
                    [](Rig& r) {
                        r.key(kA, true);
                        r.window.held.insert(kAlt);
                        r.key(kS, true, kControlMask | kShiftMask | kMod1Mask);
                        r.key(kS, true, kControlMask | kShiftMask | kMod1Mask);
                        r.key(kS, false, kControlMask | kShiftMask | kMod1Mask);
                    },
                    {"kd KeyA", "held input released", "hotkey 0"}},
        KeyScenario{"escape_closes_the_interface",
                    [](Rig& r) {
                        r.window.interface = true;
                        r.key(kEsc, true);
                        r.key(kEsc, false);
                        r.key(kA, false);
                    },
                    {"interface closed"}}));

TEST(Keyboard, TakingThePressedKeysForgetsThem) {
    Rig rig;
    rig.key(kA, true);
    rig.key(kCtrl, true);
    EXPECT_EQ(rig.keyboard.take_pressed(), (std::set<std::string, std::less<>>{"ControlLeft", "KeyA"}));
    EXPECT_TRUE(rig.keyboard.pressed().empty());
    EXPECT_EQ(rig.window.log, (std::vector<std::string>{"kd KeyA", "kd ControlLeft"})) << "the window sends the releases";
}

// A paste lets Ctrl go to press it again with the next key; once taken, it stays up.
TEST(Keyboard, TakenKeysAreNotPressedAgainAfterAPaste) {
    Rig rig;
    rig.key(kCtrl, true);
    rig.window.held.insert(kCtrl);
    rig.key(kV, true, kControlMask);
    EXPECT_TRUE(rig.keyboard.take_pressed().empty());
    rig.key(kA, true);
    EXPECT_EQ(rig.window.log, (std::vector<std::string>{"kd ControlLeft", "ku ControlLeft", "paste", "kd KeyA"}));
}

TEST(Keyboard, RefusedGrabIsLogged) {
    log::Capture capture;
    Rig rig;
    rig.window.grab_fails = true;
    rig.keyboard.set_keyboard_hook(true);
    EXPECT_TRUE(capture.contains("keyboard hook: already grabbed"));
}

}  // namespace
}  // namespace quillmarsh::viewer::input
