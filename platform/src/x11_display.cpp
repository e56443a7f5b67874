#include "x11_display.hpp"

#include <cstdlib>
#include <mutex>

namespace quillmarsh::platform::x11 {

namespace {
// A failed request (a monitor that just shrank) fails that call instead of ending the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::unique_lock<std::recursive_mutex> lock_extensions() {
    static std::recursive_mutex mutex;
    return std::unique_lock(mutex);
}

DisplayPtr open_display() {
    static std::once_flag threads;
    std::call_once(threads, [] {
        XInitThreads();
        XSetErrorHandler(ignore_error);
    });
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    return DisplayPtr(XOpenDisplay(name));
}

}  // namespace quillmarsh::platform::x11
