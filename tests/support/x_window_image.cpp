#include "quillmarsh/test_support/x_window_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x_error_trap.hpp"

namespace quillmarsh::test_support {

XConnection::XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

void XConnection::Closer::operator()(Display* display) const { XCloseDisplay(display); }

std::optional<WindowImage> XConnection::read_window_image(unsigned long window) const {
    if (!display_) return std::nullopt;
    Display* display = display_.get();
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

unsigned long XConnection::find_top_level_window(const std::string& title) const {
    if (!display_) return 0;
    Display* display = display_.get();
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

bool XConnection::request_window_close(unsigned long window) const {
    if (!display_) return false;
    Display* display = display_.get();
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

std::optional<WindowImage> read_window_image(const std::string& display, unsigned long window) {
    return XConnection(display).read_window_image(window);
}

unsigned long find_top_level_window(const std::string& display, const std::string& title) {
    return XConnection(display).find_top_level_window(title);
}

bool request_window_close(const std::string& display, unsigned long window) {
    return XConnection(display).request_window_close(window);
}

}  // namespace quillmarsh::test_support
