#include "quillmarsh/platform/send_input.hpp"

// Before the X headers, whose macros take some of its names.
#include "quillmarsh/platform/x11_monitors.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmarsh/platform/simulated_machine.hpp"
#include "quillmarsh/platform/x11_display.hpp"
#include "keyboard_layout.hpp"
#include "spare_keycodes.hpp"
#include "xtest_keys.hpp"

namespace quillmarsh::platform {
namespace {

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

struct XInjector {
    std::mutex mutex;
    x11::DisplayPtr connection;
    Display* display = nullptr;
    std::optional<std::chrono::steady_clock::time_point> last_try;
    std::map<std::string, KeyCode> by_name;
    x11::SpareKeycodes spare;
    std::optional<std::uint16_t> high_surrogate;

    // The connection; one whose server went away is dropped, and a missing one is tried again once
    // a second, so input reaches the next server on the display.
    Display* get() {
        if (display != nullptr && !x11::connection_lost(display)) {
            // Reading what came in meets a server that went away since the last batch, so this
            // batch goes to its successor; nobody waits for these events.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
            }
        }
        if (display != nullptr && x11::connection_lost(display)) drop();
        const auto now = std::chrono::steady_clock::now();
        if (display == nullptr && (!last_try || now - *last_try >= std::chrono::seconds(1))) {
            last_try = now;
            connection = x11::open_display();
            display = connection.get();
            if (display != nullptr) read_keymap();
        }
        return display;
    }

    void drop() {
        connection.reset();
        display = nullptr;
        by_name.clear();
        spare = x11::SpareKeycodes();
    }

    void read_keymap() {
        if (XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd)) {
            if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success && keyboard->names) {
                for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
                    const char* name = keyboard->names->keys[code].name;
                    std::string key(name, strnlen(name, XkbKeyNameLength));
                    if (!key.empty()) by_name.emplace(key, static_cast<KeyCode>(code));
                }
                for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
                    const auto& alias = keyboard->names->key_aliases[i];
                    std::string real(alias.real, strnlen(alias.real, XkbKeyNameLength));
                    std::string other(alias.alias, strnlen(alias.alias, XkbKeyNameLength));
                    if (auto found = by_name.find(real); found != by_name.end()) by_name.emplace(other, found->second);
                }
            }
            XkbFreeKeyboard(keyboard, 0, True);
        }
        if (auto layout = x11::KeyboardLayout::read(display)) spare = x11::SpareKeycodes(layout->empty_keycodes());
    }

    // Types the character whole: on its key in the layout, with the modifiers its level needs,
    // else on a spare keycode bound to its keysym.
    bool type_character(char32_t character) {
        auto layout = x11::KeyboardLayout::read(display);
        if (!layout) return false;
        if (auto key = layout->find(character, [&](KeyCode code) { return spare.owns(code); })) {
            press_around(key->keycode, key->modifiers);
            return true;
        }
        const KeySym keysym = x11::keysym_of_character(character);
        auto loan = spare.lend(keysym);
        if (loan && !loan->bind && !layout->holds(loan->keycode, keysym)) {  // the mapping was replaced
            spare.lost(loan->keycode);
            loan = spare.lend(keysym);
        }
        if (!loan) return false;
        if (loan->bind) {
            // Clients that have not looked the keycode's last press up yet would read the new keysym.
            XSync(display, False);
            std::this_thread::sleep_until(loan->settled);
            KeySym both[2] = {keysym, keysym};  // Shift types the same character
            XChangeKeyboardMapping(display, loan->keycode, 2, both, 1);
        }
        press_around(loan->keycode, {});
        // The press settles from when the server has it.
        XSync(display, False);
        spare.pressed(*loan, keysym, x11::SpareKeycodes::Clock::now());
        return true;
    }

    void press_around(KeyCode keycode, const std::vector<KeyCode>& modifiers) {
        for (KeyCode modifier : modifiers) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }

    Area primary_area() {
        auto lock = x11::lock_extensions();
        for (const auto& monitor : x11::list_monitors_on(display)) {
            if (!monitor.primary) continue;
            const auto& r = monitor.rect;
            return {r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    }
};

XInjector& injector() {
    static XInjector instance;
    return instance;
}

bool inject_key(XInjector& x, const KeyboardInput& key) {
    const bool down = (key.flags & kKeyEventKeyUp) == 0;
    KeyCode code = 0;
    if (key.flags & kKeyEventUnicode) {
        // The whole character is typed on its press; its release has nothing left to do.
        if (!down) return true;
        const std::uint16_t unit = key.scan;
        if (unit >= 0xD800 && unit < 0xDC00) {  // joined with the low half that follows
            x.high_surrogate = unit;
            return true;
        }
        char32_t character = unit;
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (!x.high_surrogate) return false;
            character = 0x10000 + ((char32_t{*x.high_surrogate} - 0xD800) << 10) + (unit - 0xDC00);
        }
        x.high_surrogate.reset();
        return x.type_character(character);
    } else if (key.flags & kKeyEventScanCode) {
        const std::uint16_t scan = (key.flags & kKeyEventExtendedKey) ? 0xE000 | key.scan : key.scan;
        if (auto found = x.by_name.find(std::string(x11::xkb_key_name(scan))); found != x.by_name.end()) {
            code = found->second;
        }
    } else if (KeySym keysym = x11::keysym_of_virtual_key(key.virtual_key); keysym != NoSymbol) {
        code = XKeysymToKeycode(x.display, keysym);
    }
    if (code == 0) return false;
    XTestFakeKeyEvent(x.display, code, down ? True : False, CurrentTime);
    return true;
}

void press(Display* display, unsigned button, bool down) { XTestFakeButtonEvent(display, button, down, CurrentTime); }

// Pixel floor(n * span / 65536) of the area.
int pixel_of(std::int32_t n, int start, int span) {
    return start + static_cast<int>((static_cast<long long>(n) * span) / 65536);
}

void inject_mouse(XInjector& x, const MouseInput& mouse) {
    Display* display = x.display;
    if (mouse.flags & kMouseEventMove) {
        if (mouse.flags & kMouseEventAbsolute) {
            Area area = (mouse.flags & kMouseEventVirtualDesk)
                            ? Area{0, 0, DisplayWidth(display, DefaultScreen(display)),
                                   DisplayHeight(display, DefaultScreen(display))}
                            : x.primary_area();
            XTestFakeMotionEvent(display, -1, pixel_of(mouse.dx, area.x, area.width),
                                 pixel_of(mouse.dy, area.y, area.height), CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(display, mouse.dx, mouse.dy, CurrentTime);
        }
    }
    if (mouse.flags & kMouseEventLeftDown) press(display, 1, true);
    if (mouse.flags & kMouseEventLeftUp) press(display, 1, false);
    if (mouse.flags & kMouseEventRightDown) press(display, 3, true);
    if (mouse.flags & kMouseEventRightUp) press(display, 3, false);
    if (mouse.flags & kMouseEventMiddleDown) press(display, 2, true);
    if (mouse.flags & kMouseEventMiddleUp) press(display, 2, false);
    const unsigned x_button = mouse.mouse_data == 2 ? 9 : 8;
    if (mouse.flags & kMouseEventXDown) press(display, x_button, true);
    if (mouse.flags & kMouseEventXUp) press(display, x_button, false);
    const auto delta = static_cast<std::int32_t>(mouse.mouse_data);
    auto scroll = [&](unsigned button) {
        for (std::int64_t i = 0; i < std::max<std::int64_t>(1, std::abs(std::int64_t{delta}) / 120); ++i) {
            press(display, button, true);
            press(display, button, false);
        }
    };
    if ((mouse.flags & kMouseEventWheel) && delta != 0) scroll(delta > 0 ? 4 : 5);
    if ((mouse.flags & kMouseEventHorizontalWheel) && delta != 0) scroll(delta > 0 ? 7 : 6);
}

void record(const Input& input) {
    if (input.type == kInputKeyboard) {
        const auto& key = input.keyboard;
        simulated_machine::record_input(fmt::format("key vk={} scan={} flags={}", key.virtual_key, key.scan, key.flags));
    } else {
        const auto& mouse = input.mouse;
        simulated_machine::record_input(fmt::format("mouse dx={} dy={} data={} flags={}", mouse.dx, mouse.dy,
                                                    mouse.mouse_data, mouse.flags));
    }
}

}  // namespace

std::uint32_t send_input(std::span<const Input> inputs) {
    auto& x = injector();
    std::lock_guard lock(x.mutex);
    Display* display = std::getenv("DISPLAY") != nullptr ? x.get() : nullptr;
    std::uint32_t sent = 0;
    for (const auto& input : inputs) {
        if (input.type != kInputKeyboard && input.type != kInputMouse) break;
        if (display == nullptr) {
            record(input);
        } else if (input.type == kInputKeyboard) {
            if (!inject_key(x, input.keyboard)) break;
        } else {
            inject_mouse(x, input.mouse);
        }
        ++sent;
    }
    if (display != nullptr) XFlush(display);
    return sent;
}

}  // namespace quillmarsh::platform
