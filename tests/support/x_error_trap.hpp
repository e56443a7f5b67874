#pragma once

// While one lives, a failed X request (a window that went between listing and reading it) fails that
// call instead of ending the test process through Xlib's default handler; the handler before it comes
// back after the display's outstanding errors are read.

#include <X11/Xlib.h>

namespace quillmarsh::test_support {

class ScopedXErrorTrap {
public:
    explicit ScopedXErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ~ScopedXErrorTrap() {
        if (display_ != nullptr) XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ScopedXErrorTrap(const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator=(const ScopedXErrorTrap&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }

    Display* display_;
    XErrorHandler previous_;
};

}  // namespace quillmarsh::test_support
