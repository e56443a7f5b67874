#include "quillmarsh/platform/send_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <mutex>

#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::platform {
namespace {

// Windows virtual-key codes that have an X keysym of their own.
KeySym keysym_of_virtual_key(std::uint16_t vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    switch (vk) {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0D: return XK_Return;
        case 0x10: case 0xA0: return XK_Shift_L;
        case 0xA1: return XK_Shift_R;
        case 0x11: case 0xA2: return XK_Control_L;
        case 0xA3: return XK_Control_R;
        case 0x12: case 0xA4: return XK_Alt_L;
        case 0xA5: return XK_Alt_R;
        case 0x14: return XK_Caps_Lock;
        case 0x1B: return XK_Escape;
        case 0x20: return XK_space;
        case 0x21: return XK_Prior;
        case 0x22: return XK_Next;
        case 0x23: return XK_End;
        case 0x24: return XK_Home;
        case 0x25: return XK_Left;
        case 0x26: return XK_Up;
        case 0x27: return XK_Right;
        case 0x28: return XK_Down;
        case 0x2D: return XK_Insert;
        case 0x2E: return XK_Delete;
        case 0x5B: return XK_Super_L;
        case 0x5C: return XK_Super_R;
        case 0xBA: return XK_semicolon;
        case 0xBB: return XK_equal;
        case 0xBC: return XK_comma;
        case 0xBD: return XK_minus;
        case 0xBE: return XK_period;
        case 0xBF: return XK_slash;
        case 0xC0: return XK_grave;
        case 0xDB: return XK_bracketleft;
        case 0xDC: return XK_backslash;
        case 0xDD: return XK_bracketright;
        case 0xDE: return XK_apostrophe;
        default: return NoSymbol;
    }
}

struct XInjector {
    std::mutex mutex;
    Display* display = nullptr;
    bool tried = false;

    Display* get() {
        if (!tried) {
            tried = true;
            display = XOpenDisplay(nullptr);
        }
        return display;
    }
};

XInjector& injector() {
    static XInjector instance;
    return instance;
}

void inject_key(Display* display, const KeyboardInput& key) {
    KeySym keysym = NoSymbol;
    KeyCode code = 0;
    if (key.flags & kKeyEventUnicode) {
        keysym = key.scan < 0x100 ? key.scan : 0x01000000 | key.scan;
    } else if ((key.flags & kKeyEventScanCode) && key.scan != 0) {
        code = static_cast<KeyCode>(key.scan + 8);  // evdev codes are PC set-1 codes shifted by 8
    } else {
        keysym = keysym_of_virtual_key(key.virtual_key);
    }
    if (code == 0 && keysym != NoSymbol) code = XKeysymToKeycode(display, keysym);
    if (code == 0) return;
    XTestFakeKeyEvent(display, code, (key.flags & kKeyEventKeyUp) ? False : True, CurrentTime);
}

void press(Display* display, unsigned button, bool down) { XTestFakeButtonEvent(display, button, down, CurrentTime); }

void inject_mouse(Display* display, const MouseInput& mouse) {
    if (mouse.flags & kMouseEventMove) {
        if (mouse.flags & kMouseEventAbsolute) {
            // Absolute coordinates span the screen as 0..65535.
            Screen* screen = DefaultScreenOfDisplay(display);
            int x = static_cast<int>((static_cast<long long>(mouse.dx) * WidthOfScreen(screen)) / 65536);
            int y = static_cast<int>((static_cast<long long>(mouse.dy) * HeightOfScreen(screen)) / 65536);
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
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
        for (int i = 0; i < std::max(1, std::abs(delta) / 120); ++i) {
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
            inject_key(display, input.keyboard);
        } else {
            inject_mouse(display, input.mouse);
        }
        ++sent;
    }
    if (display != nullptr) XFlush(display);
    return sent;
}

}  // namespace quillmarsh::platform
