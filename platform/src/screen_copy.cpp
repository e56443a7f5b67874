#include "quillmarsh/platform/screen_copy.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <libyuv/scale_argb.h>

#include <cstdlib>
#include <cstring>

#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::platform {
namespace {

// Failed requests (an area off the screen) come back as a null image, not as an exit.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool inside(const CaptureArea& area, std::uint32_t screen_width, std::uint32_t screen_height) {
    return area.x >= 0 && area.y >= 0 && std::uint64_t(area.x) + area.width <= screen_width &&
           std::uint64_t(area.y) + area.height <= screen_height;
}

class XScreenCopier final : public ScreenCopier {
public:
    explicit XScreenCopier(Display* display) : display_(display) {}
    ~XScreenCopier() override { XCloseDisplay(display_); }

    bool copy(const CaptureArea& area, std::span<std::uint8_t> picture) override {
        Window root = DefaultRootWindow(display_);
        XImage* image = XGetImage(display_, root, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        bool usable = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        if (usable) {
            scale_picture(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, area, picture);
        }
        XDestroyImage(image);
        return usable;
    }

private:
    Display* display_;
};

class VirtualScreenCopier final : public ScreenCopier {
public:
    bool copy(const CaptureArea& area, std::span<std::uint8_t> picture) override {
        auto screen = simulated_machine::virtual_screen();
        if (!screen || !inside(area, screen->width, screen->height)) return false;
        const int stride = static_cast<int>(screen->width * 4);
        const std::uint8_t* origin = screen->pixels.data() + std::size_t(area.y) * stride + std::size_t(area.x) * 4;
        scale_picture(origin, stride, area, picture);
        return true;
    }
};

}  // namespace

void scale_picture(const std::uint8_t* source, int source_stride, const CaptureArea& area,
                   std::span<std::uint8_t> picture) {
    const int out_stride = static_cast<int>(area.picture_width * 4);
    if (area.width == area.picture_width && area.height == area.picture_height) {
        for (std::uint32_t row = 0; row < area.height; ++row) {
            std::memcpy(picture.data() + std::size_t(row) * out_stride, source + std::size_t(row) * source_stride,
                        out_stride);
        }
        return;
    }
    libyuv::ARGBScale(source, source_stride, static_cast<int>(area.width), static_cast<int>(area.height),
                      picture.data(), out_stride, static_cast<int>(area.picture_width),
                      static_cast<int>(area.picture_height), libyuv::kFilterBox);
}

std::unique_ptr<ScreenCopier> open_screen_copier() {
    if (std::getenv("DISPLAY") == nullptr) return std::make_unique<VirtualScreenCopier>();
    XSetErrorHandler(ignore_x_error);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::make_unique<XScreenCopier>(display);
}

}  // namespace quillmarsh::platform
