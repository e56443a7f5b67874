#include "quillmarsh/test_support/x_window_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillmarsh::test_support {

std::optional<WindowImage> read_window_image(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return std::nullopt;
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
    XCloseDisplay(display);
    return out;
}

}  // namespace quillmarsh::test_support
