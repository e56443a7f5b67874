#pragma once

// The X display the stand-ins read: DISPLAY's server, opened per use.

#include <memory>
#include <mutex>

#include <X11/Xlib.h>

namespace quillmarsh::platform::x11 {

// libXext keeps each extension's displays in one list that is not safe to use from several threads
// at once (seen: crashes and lost entries when two threads read the monitors). Every call that adds
// a display to an extension's list (its first call of that extension), reads it on a display other
// threads share the extension with, or closes a display holds this lock.
std::unique_lock<std::recursive_mutex> lock_extensions();

struct DisplayCloser {
    void operator()(Display* display) const {
        if (display == nullptr) return;
        auto lock = lock_extensions();
        XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The DISPLAY server, or null when there is none.
DisplayPtr open_display();

}  // namespace quillmarsh::platform::x11
