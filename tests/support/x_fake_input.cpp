#include "quillmarsh/test_support/x_fake_input.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace quillmarsh::test_support {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A window may go between listing and asking about it: the request fails, and the test goes on.
int ignore_error(Display*, XErrorEvent*) { return 0; }

DisplayPtr open(const std::string& name) {
    XSetErrorHandler(ignore_error);
    return DisplayPtr(XOpenDisplay(name.c_str()));
}

bool xtest_available(Display* d) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(d, &event, &error, &major, &minor) != 0;
}

}  // namespace

std::vector<TopLevelWindow> viewable_top_level_windows(const std::string& display_name) {
    std::vector<TopLevelWindow> out;
    auto display = open(display_name);
    if (!display) return out;
    Display* d = display.get();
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

bool click_in_window(const std::string& display_name, unsigned long window, int x, int y) {
    auto display = open(display_name);
    if (!display || !xtest_available(display.get())) return false;
    Display* d = display.get();
    int root_x = 0, root_y = 0;
    Window child = 0;
    if (XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child) == 0) return false;
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return true;
}

bool press_key(const std::string& display_name, const std::string& key) {
    auto display = open(display_name);
    if (!display || !xtest_available(display.get())) return false;
    Display* d = display.get();
    const KeySym keysym = XStringToKeysym(key.c_str());
    const KeyCode code = keysym != NoSymbol ? XKeysymToKeycode(d, keysym) : 0;
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    return true;
}

bool focus_window(const std::string& display_name, unsigned long window) {
    auto display = open(display_name);
    if (!display) return false;
    XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
    XSync(display.get(), False);
    return true;
}

}  // namespace quillmarsh::test_support
