#include "x11_display.hpp"

#include <cstdlib>
#include <mutex>
#include <set>

namespace quillmarsh::platform::x11 {

namespace {
// A failed request (a monitor that just shrank) fails that call instead of ending the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

std::mutex& lost_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<const Display*>& lost_displays() {
    static std::set<const Display*> lost;
    return lost;
}

// A server that went away (a logout, a restart) ends only the connections to it: Xlib's own
// handlers would end the process. Xlib then answers every later call on the connection at once.
int note_io_error(Display*) { return 0; }
void mark_lost(Display* display, void*) {
    std::lock_guard lock(lost_mutex());
    lost_displays().insert(display);
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (display == nullptr) return;
    auto lock = lock_extensions();
    XCloseDisplay(display);
    std::lock_guard lost(lost_mutex());
    lost_displays().erase(display);
}

bool connection_lost(const Display* display) {
    std::lock_guard lock(lost_mutex());
    return lost_displays().contains(display);
}

std::unique_lock<std::recursive_mutex> lock_extensions() {
    static std::recursive_mutex mutex;
    return std::unique_lock(mutex);
}

DisplayPtr open_display() {
    static std::once_flag threads;
    std::call_once(threads, [] {
        XInitThreads();
        XSetErrorHandler(ignore_error);
        XSetIOErrorHandler(note_io_error);
    });
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    DisplayPtr display(XOpenDisplay(name));
    if (display) XSetIOErrorExitHandler(display.get(), mark_lost, nullptr);
    return display;
}

}  // namespace quillmarsh::platform::x11
