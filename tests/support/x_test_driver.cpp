#include "quillmarsh/test_support/x_test_driver.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

#include "x_error_trap.hpp"

namespace quillmarsh::test_support {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

}  // namespace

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
    const ScopedXErrorTrap trap(state_->display);
    XRaiseWindow(state_->display, window);
    XSetInputFocus(state_->display, window, RevertToParent, CurrentTime);
    XSync(state_->display, False);
}

std::pair<int, int> XTestDriver::origin(unsigned long window) {
    const ScopedXErrorTrap trap(state_->display);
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

bool XTestDriver::key(const std::string& keysym, bool down) {
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(state_->display, symbol) : 0;
    if (code == 0) return false;
    XTestFakeKeyEvent(state_->display, code, down ? True : False, CurrentTime);
    XSync(state_->display, False);
    return true;
}

std::vector<TopLevelWindow> viewable_top_level_windows(const std::string& display_name) {
    std::vector<TopLevelWindow> out;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
    if (!display) return out;
    Display* d = display.get();
    const ScopedXErrorTrap trap(d);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(d, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
        TopLevelWindow w;
        w.id = children[i];
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
            w.title = name;
            XFree(name);
        }
        w.override_redirect = attributes.override_redirect != 0;
        Window child = 0;
        XTranslateCoordinates(d, children[i], DefaultRootWindow(d), 0, 0, &w.x, &w.y, &child);
        w.width = attributes.width;
        w.height = attributes.height;
        out.push_back(std::move(w));
    }
    if (children != nullptr) XFree(children);
    return out;
}

bool click_in_window(const std::string& display, unsigned long window, int x, int y) {
    auto driver = XTestDriver::open(display);
    if (!driver) return false;
    const auto [left, top] = driver->origin(window);
    driver->move_to(left + x, top + y);
    driver->button(1, true);
    driver->button(1, false);
    return true;
}

bool press_key(const std::string& display, const std::string& key) {
    auto driver = XTestDriver::open(display);
    return driver && driver->tap(key);
}

bool focus_window(const std::string& display, unsigned long window) {
    auto driver = XTestDriver::open(display);
    if (!driver) return false;
    driver->focus(window);
    return true;
}

}  // namespace quillmarsh::test_support
