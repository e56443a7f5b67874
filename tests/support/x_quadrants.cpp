#include "quillmarsh/test_support/x_quadrants.hpp"

#include <X11/Xlib.h>

namespace quillmarsh::test_support {

bool paint_quadrants(const std::string& display_name, const std::array<unsigned long, 4>& rgb) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const unsigned width = static_cast<unsigned>(DisplayWidth(display, screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(display, screen));
    // As the background, the picture survives whatever is drawn over the root and taken away again.
    const Pixmap picture = XCreatePixmap(display, root, width, height, static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, picture, 0, nullptr);
    for (int i = 0; i < 4; ++i) {
        XSetForeground(display, gc, rgb[static_cast<std::size_t>(i)]);
        XFillRectangle(display, picture, gc, (i % 2) * static_cast<int>(width / 2), (i / 2) * static_cast<int>(height / 2),
                       width - (i % 2) * (width / 2), height - (i / 2) * (height / 2));
    }
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, picture);
    XFreePixmap(display, picture);
    XClearWindow(display, root);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace quillmarsh::test_support
