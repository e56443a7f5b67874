#pragma once

// The X display the stand-ins read: DISPLAY's server, opened per use.

#include <memory>

#include <X11/Xlib.h>

namespace quillmarsh::platform::x11 {

struct DisplayCloser {
    void operator()(Display* display) const {
        if (display != nullptr) XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The DISPLAY server, or null when there is none.
DisplayPtr open_display();

}  // namespace quillmarsh::platform::x11
