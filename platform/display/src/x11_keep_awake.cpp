#include "x11_keep_awake.hpp"

#include <mutex>

// Xlib first: the extensions' headers use its types.
#include "quillmarsh/platform/x11_display.hpp"

#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace quillmarsh::platform::x11 {

namespace {

struct Held {
    std::mutex mutex;
    DisplayPtr display;
    bool dpms_was_on = false;
};

// Never destroyed: a stream may end while the process exits.
Held& held() {
    static auto* h = new Held;
    return *h;
}

bool has_dpms(Display* display) {
    int event = 0, error = 0;
    return DPMSQueryExtension(display, &event, &error) && DPMSCapable(display);
}

// The saver is on and the idle timer cannot have started it: there is none, or the display has been
// idle for less than its time.
bool forced_on(Display* display) {
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) == 0 || info.state != ScreenSaverOn) return false;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
    return timeout <= 0 || info.idle < static_cast<unsigned long>(timeout) * 1000;
}

}  // namespace

bool hold_screen_awake() {
    auto& h = held();
    std::lock_guard lock(h.mutex);
    if (h.display) return true;
    auto display = open_display();
    if (!display) return false;
    auto extensions = lock_extensions();
    int event = 0, error = 0;
    const bool saver = XScreenSaverQueryExtension(display.get(), &event, &error);
    if (saver) XScreenSaverSuspend(display.get(), True);
    // A saver the idle timer started ends, as a user's input would end it; one forced on is the
    // display's lock, which a viewer's stream does not lift.
    if (!saver || !forced_on(display.get())) XResetScreenSaver(display.get());
    h.dpms_was_on = false;
    if (has_dpms(display.get())) {
        CARD16 level = 0;
        BOOL on = False;
        if (DPMSInfo(display.get(), &level, &on) && on) {
            h.dpms_was_on = true;
            DPMSDisable(display.get());
        }
    }
    XSync(display.get(), False);
    h.display = std::move(display);
    return true;
}

void release_screen_awake() {
    auto& h = held();
    std::lock_guard lock(h.mutex);
    if (!h.display) return;
    {
        auto extensions = lock_extensions();
        int event = 0, error = 0;
        if (XScreenSaverQueryExtension(h.display.get(), &event, &error)) XScreenSaverSuspend(h.display.get(), False);
        if (h.dpms_was_on) DPMSEnable(h.display.get());
        XSync(h.display.get(), False);
    }
    h.display.reset();
}

}  // namespace quillmarsh::platform::x11
