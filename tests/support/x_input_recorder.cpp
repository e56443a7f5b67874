#include "quillmarsh/test_support/x_input_recorder.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <thread>

#include "quillmarsh/common/utf8.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::test_support {
namespace {

// The text a key press types, read as toolkits read keysyms: Latin-1, legacy and Unicode keysyms
// as their characters, whatever the locale.
std::string key_text(XKeyEvent& key) {
    char buffer[8] = {};
    KeySym keysym = NoSymbol;
    const int n = XLookupString(&key, buffer, sizeof(buffer), &keysym, nullptr);
    if (const char32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)); character >= 0x20) {
        std::string out;
        append_utf8(out, character);
        return out;
    }
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

}  // namespace

struct XInputRecorder::State {
    Display* display = nullptr;
    ~State() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

XInputRecorder::XInputRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
XInputRecorder::XInputRecorder(XInputRecorder&&) noexcept = default;
XInputRecorder& XInputRecorder::operator=(XInputRecorder&&) noexcept = default;
XInputRecorder::~XInputRecorder() = default;

std::optional<XInputRecorder> XInputRecorder::open(const std::string& display) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display.c_str());
    if (state->display == nullptr) return std::nullopt;
    Display* d = state->display;
    Screen* screen = DefaultScreenOfDisplay(d);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, WidthOfScreen(screen), HeightOfScreen(screen), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(d, window, KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask);
    XMapRaised(d, window);
    XSync(d, False);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // Toolkits load the keymap when they start, and so learn of every later change to it; one that
    // loads it at its first key press can miss a change made just before.
    (void)XKeysymToKeycode(d, XK_a);
    XSync(d, False);
    return XInputRecorder(std::move(state));
}

std::optional<XRecordedEvent> XInputRecorder::next(XRecordedEvent::Kind kind) { return next(kind, quillmarsh::testing::kEventDeadline); }

std::optional<XRecordedEvent> XInputRecorder::next(XRecordedEvent::Kind kind, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(state_->display) > 0) {
            XEvent event;
            XNextEvent(state_->display, &event);
            XRecordedEvent seen;
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);  // characters arrive on freshly bound keycodes
                continue;
            } else if (event.type == MotionNotify) {
                seen = {XRecordedEvent::Kind::Motion, event.xmotion.x_root, event.xmotion.y_root, 0, {}};
            } else if (event.type == ButtonPress) {
                seen = {XRecordedEvent::Kind::Button, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.button, {}};
            } else if (event.type == ButtonRelease) {
                seen = {XRecordedEvent::Kind::Release, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.button, {}};
            } else if (event.type == KeyPress) {
                seen = {XRecordedEvent::Kind::Key, 0, 0, 0, key_text(event.xkey), event.xkey.state};
                if (seen.text.empty()) continue;  // modifiers type nothing
            } else {
                continue;
            }
            if (seen.kind == kind) return seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

}  // namespace quillmarsh::test_support
