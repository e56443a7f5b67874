#include "x_screen_saver_probe.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace quillmarsh::e2e {

bool set_screen_saver_timeout(const std::string& display, int seconds) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XSetScreenSaver(d, seconds, 0, DontPreferBlanking, AllowExposures);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

bool force_screen_saver(const std::string& display, bool on) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XForceScreenSaver(d, on ? ScreenSaverActive : ScreenSaverReset);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

bool screen_saver_on(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    bool on = false;
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) != 0) on = info->state == ScreenSaverOn;
        XFree(info);
    }
    XCloseDisplay(d);
    return on;
}

}  // namespace quillmarsh::e2e
