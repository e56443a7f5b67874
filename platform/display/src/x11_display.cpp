#include "quillmarsh/platform/x11_display.hpp"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillmarsh::platform::x11 {

namespace {
// A failed request (a monitor that just shrank) fails that call instead of ending the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Xlib's own handler would print and then end the process; the per-connection handler below runs next.
int ignore_io_error(Display*) { return 0; }

struct LostConnections {
    std::mutex mutex;
    std::set<const Display*> lost;
    // Kept reachable for the life of the process, a few per lost server: closing a connection after
    // its I/O error freed libXext's records twice.
    std::vector<Display*> kept;
};

LostConnections& lost_connections() {
    static auto* connections = new LostConnections;
    return *connections;
}

void mark_lost(Display* display, void*) {
    auto& connections = lost_connections();
    std::lock_guard lock(connections.mutex);
    connections.lost.insert(display);
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (display == nullptr) return;
    auto lock = lock_extensions();
    // After its I/O error Xlib keeps the connection locked for the thread that met it: any call
    // from another thread would wait for ever. A server that went away unnoticed is found by the
    // sync, on this thread, before the close would run into it.
    if (!connection_lost(display)) XSync(display, True);
    if (connection_lost(display)) {
        auto& connections = lost_connections();
        std::lock_guard kept(connections.mutex);
        connections.kept.push_back(display);
        return;
    }
    XCloseDisplay(display);
}

bool connection_lost(const Display* display) {
    auto& connections = lost_connections();
    std::lock_guard lock(connections.mutex);
    return connections.lost.contains(display);
}

std::unique_lock<std::recursive_mutex> lock_extensions() {
    static std::recursive_mutex mutex;
    return std::unique_lock(mutex);
}

Display* query_display() {
    struct Shared {
        DisplayPtr display;
        std::string name;
    };
    // Never destroyed: a detached thread may still query while the process exits.
    static auto* shared = new Shared;
    const char* wanted = std::getenv("DISPLAY");
    auto& display = shared->display;
    if (display && wanted != nullptr && shared->name == wanted && !connection_lost(display.get())) {
        // Nobody waits for its events (keyboard mapping notices, for one): they would pile up.
        // Reading them also meets a server that went away since the last query.
        while (XPending(display.get()) > 0) {
            XEvent event;
            XNextEvent(display.get(), &event);
        }
    }
    if (display && (wanted == nullptr || shared->name != wanted || connection_lost(display.get()))) display.reset();
    if (!display) {
        display = open_display();
        shared->name = wanted != nullptr ? wanted : "";
    }
    return display.get();
}

DisplayPtr open_display() {
    static std::once_flag threads;
    std::call_once(threads, [] {
        XInitThreads();
        XSetErrorHandler(ignore_error);
        XSetIOErrorHandler(ignore_io_error);
    });
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    DisplayPtr display(XOpenDisplay(name));
    if (display) XSetIOErrorExitHandler(display.get(), mark_lost, nullptr);
    return display;
}

}  // namespace quillmarsh::platform::x11
