// Characters typed through SendInput's Unicode records on a private Xvfb: on their own key with
// Shift when their level needs it, else on a keycode that had no keysyms.

#include <gtest/gtest.h>

// After gtest, whose names the X macros take.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "quillmarsh/platform/send_input.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::platform {
namespace {

using test_support::XRecordedEvent;

std::set<int> keycodes_holding(Display* display, KeySym keysym) {
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per);
    std::set<int> found;
    for (int code = low; code <= high; ++code) {
        for (int i = 0; i < per; ++i) {
            if (map[(code - low) * per + i] == keysym) found.insert(code);
        }
    }
    XFree(map);
    return found;
}

void type(char16_t unit) {
    const Input records[] = {{kInputKeyboard, {}, {0, static_cast<std::uint16_t>(unit), kKeyEventUnicode, 0, 0}},
                             {kInputKeyboard, {}, {0, static_cast<std::uint16_t>(unit), kKeyEventUnicode | kKeyEventKeyUp, 0, 0}}};
    ASSERT_EQ(send_input(records), 2u);
}

// Started before the injector's first connection, so it outlives the connection it closes at exit.
test_support::Xvfb& server() {
    static std::optional<test_support::Xvfb> xvfb = test_support::Xvfb::start();
    return *xvfb;
}

TEST(XTestCharacters, ACharacterIsTypedOnItsLayoutKeyAtItsLevelElseOnAnEmptyKeycode) {
    const std::string name = server().display();
    ::setenv("DISPLAY", name.c_str(), 1);
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(name.c_str()), XCloseDisplay);
    ASSERT_NE(connection, nullptr);
    Display* display = connection.get();
    // A key gains ø and Ø, as some layouts have them.
    const KeyCode layout_key = static_cast<KeyCode>(*keycodes_holding(display, NoSymbol).rbegin());
    KeySym levels[2] = {XK_oslash, XK_Oslash};
    XChangeKeyboardMapping(display, layout_key, 2, levels, 1);
    XSync(display, False);
    const std::set<int> empty_before = keycodes_holding(display, NoSymbol);
    auto recorder = test_support::XInputRecorder::open(name);
    ASSERT_TRUE(recorder);

    const KeyCode q = XKeysymToKeycode(display, XK_q);
    struct Case {
        char16_t unit;
        const char* text;
        KeySym keysym;
        std::optional<KeyCode> layout_key;  // else on a keycode that was empty
    };
    const Case cases[] = {
        {u'q', "q", XK_q, q},
        {u'Q', "Q", XK_Q, q},  // Shift
        {u'\u00F8', "\u00F8", XK_oslash, layout_key},
        {u'\u00D8', "\u00D8", XK_Oslash, layout_key},
        {u'\u20AC', "\u20AC", XK_EuroSign, std::nullopt},
        {u'\u00E9', "\u00E9", XK_eacute, std::nullopt},
    };
    for (const auto& c : cases) {
        type(c.unit);
        auto key = recorder->next(XRecordedEvent::Kind::Key);
        ASSERT_TRUE(key) << c.text;
        EXPECT_EQ(key->text, c.text);
        const auto holding = keycodes_holding(display, c.keysym);
        ASSERT_EQ(holding.size(), 1u) << c.text << " borrowed a keycode besides its own";
        if (c.layout_key) {
            EXPECT_EQ(*holding.begin(), *c.layout_key) << c.text;
        } else {
            EXPECT_TRUE(empty_before.contains(*holding.begin())) << c.text;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::platform
