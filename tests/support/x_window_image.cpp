#include "quillmarsh/test_support/x_window_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include "x_error_trap.hpp"

namespace quillmarsh::test_support {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

}  // namespace

std::optional<WindowImage> read_window_image(const std::string& display_name, unsigned long window) {
    const DisplayPtr owned(XOpenDisplay(display_name.c_str()));
    if (!owned) return std::nullopt;
    Display* display = owned.get();
    const ScopedXErrorTrap trap(display);
    std::optional<WindowImage> out;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0) {
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr && image->bits_per_pixel == 32) {
            WindowImage result;
            result.width = image->width;
            result.height = image->height;
            result.rgb.reserve(static_cast<std::size_t>(image->width) * image->height * 3);
            for (int y = 0; y < image->height; ++y) {
                for (int x = 0; x < image->width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    result.rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
                    result.rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
                    result.rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
                }
            }
            out = std::move(result);
        }
        if (image != nullptr) XDestroyImage(image);
    }
    return out;
}

unsigned long find_top_level_window(const std::string& display_name, const std::string& title) {
    const DisplayPtr owned(XOpenDisplay(display_name.c_str()));
    if (!owned) return 0;
    Display* display = owned.get();
    const ScopedXErrorTrap trap(display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
    }
    return found;
}

bool request_window_close(const std::string& display_name, unsigned long window) {
    const DisplayPtr owned(XOpenDisplay(display_name.c_str()));
    if (!owned) return false;
    Display* display = owned.get();
    const ScopedXErrorTrap trap(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    return sent;
}

}  // namespace quillmarsh::test_support
