#include "quillmarsh/platform/input_desktop.hpp"

#include <mutex>

// Xlib first: the extension's header uses its types.
#include "quillmarsh/platform/x11_display.hpp"

#include <X11/extensions/scrnsaver.h>

namespace quillmarsh::platform {

namespace {
std::mutex& desktop_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<InputDesktop>& simulated_desktop() {
    static std::optional<InputDesktop> desktop;
    return desktop;
}
}  // namespace

InputDesktop query_input_desktop() {
    {
        std::lock_guard lock(desktop_mutex());
        if (simulated_desktop()) return *simulated_desktop();
    }
    if (display_locked()) return {true, "Winlogon"};
    return {};
}

void simulate_input_desktop(InputDesktop desktop) {
    std::lock_guard lock(desktop_mutex());
    simulated_desktop() = std::move(desktop);
}

bool display_locked() {
    auto extensions = x11::lock_extensions();
    Display* display = x11::query_display();
    if (display == nullptr) return false;
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error)) return false;
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) == 0) return false;
    return info.state == ScreenSaverOn;
}

}  // namespace quillmarsh::platform
