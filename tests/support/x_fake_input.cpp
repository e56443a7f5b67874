#include "quillmarsh/test_support/x_fake_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quillmarsh::test_support {
namespace {

// One connection per process, to the display the test set.
Display* display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

}  // namespace

void fake_click(int x, int y) {
    XTestFakeMotionEvent(display(), 0, x, y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

void fake_key(const std::string& keysym, bool press) {
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XStringToKeysym(keysym.c_str())), press ? True : False,
                      CurrentTime);
    XFlush(display());
}

void fake_focus(unsigned long x_window) {
    XSetInputFocus(display(), x_window, RevertToParent, CurrentTime);
    XFlush(display());
}

}  // namespace quillmarsh::test_support
