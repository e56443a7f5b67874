#include "quillmarsh/test_support/x_test_driver.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quillmarsh::test_support {

struct XTestDriver::State {
    Display* display = nullptr;
    ~State() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

XTestDriver::XTestDriver(std::unique_ptr<State> state) : state_(std::move(state)) {}
XTestDriver::XTestDriver(XTestDriver&&) noexcept = default;
XTestDriver& XTestDriver::operator=(XTestDriver&&) noexcept = default;
XTestDriver::~XTestDriver() = default;

std::optional<XTestDriver> XTestDriver::open(const std::string& display) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display.c_str());
    if (state->display == nullptr) return std::nullopt;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(state->display, &event, &error, &major, &minor)) return std::nullopt;
    return XTestDriver(std::move(state));
}

void XTestDriver::focus(unsigned long window) {
    XRaiseWindow(state_->display, window);
    XSetInputFocus(state_->display, window, RevertToParent, CurrentTime);
    XSync(state_->display, False);
}

std::pair<int, int> XTestDriver::origin(unsigned long window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(state_->display, window, DefaultRootWindow(state_->display), 0, 0, &x, &y, &child);
    return {x, y};
}

void XTestDriver::move_to(int x, int y) {
    XTestFakeMotionEvent(state_->display, -1, x, y, CurrentTime);
    XSync(state_->display, False);
}

void XTestDriver::move_by(int dx, int dy) {
    XTestFakeRelativeMotionEvent(state_->display, dx, dy, CurrentTime);
    XSync(state_->display, False);
}

void XTestDriver::button(unsigned button, bool down) {
    XTestFakeButtonEvent(state_->display, button, down ? True : False, CurrentTime);
    XSync(state_->display, False);
}

void XTestDriver::key(const std::string& keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(state_->display, XStringToKeysym(keysym.c_str()));
    if (code == 0) return;
    XTestFakeKeyEvent(state_->display, code, down ? True : False, CurrentTime);
    XSync(state_->display, False);
}

}  // namespace quillmarsh::test_support
