#include "quillmarsh/platform/screen_copy.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillmarsh/platform/simulated_machine.hpp"
#include "quillmarsh/platform/x11_display.hpp"

namespace quillmarsh::platform {
namespace {

bool inside(const CaptureArea& area, std::uint32_t screen_width, std::uint32_t screen_height) {
    return area.x >= 0 && area.y >= 0 && std::uint64_t(area.x) + area.width <= screen_width &&
           std::uint64_t(area.y) + area.height <= screen_height;
}

bool same_size(const CaptureArea& area) { return area.width == area.picture_width && area.height == area.picture_height; }

// A shared-memory image of the area's size, made once for the first area asked for.
class SharedImage {
public:
    SharedImage(Display* display, std::uint32_t width, std::uint32_t height) : display_(display) {
        if (!XShmQueryExtension(display)) return;
        Screen* screen = DefaultScreenOfDisplay(display);
        image_ = XShmCreateImage(display, DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen), ZPixmap, nullptr,
                                 &info_, width, height);
        if (image_ == nullptr) return;
        info_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            release();
            return;
        }
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        shmctl(info_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = image_->data = nullptr;
            release();
            return;
        }
        info_.readOnly = False;
        if (!XShmAttach(display, &info_)) {
            release();
            return;
        }
        XSync(display, False);
        attached_ = true;
    }
    ~SharedImage() { release(); }

    bool usable() const { return attached_; }
    XImage* get(const CaptureArea& area) {
        if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, area.x, area.y, AllPlanes)) return nullptr;
        return image_;
    }

private:
    void release() {
        if (attached_) XShmDetach(display_, &info_);
        attached_ = false;
        if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
        info_.shmaddr = nullptr;
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        image_ = nullptr;
    }
    Display* display_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

class XScreenCopier final : public ScreenCopier {
public:
    explicit XScreenCopier(x11::DisplayPtr display) : connection_(std::move(display)), display_(connection_.get()) {}
    ~XScreenCopier() override { shared_.reset(); }

    std::optional<std::span<const std::uint8_t>> copy(const CaptureArea& area) override {
        if (!shared_tried_) {
            shared_tried_ = true;
            shared_ = std::make_unique<SharedImage>(display_, area.width, area.height);
            if (!shared_->usable()) shared_.reset();
        }
        XImage* image = shared_ ? shared_->get(area) : nullptr;
        const bool owned = image == nullptr;
        if (owned) {
            image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes,
                              ZPixmap);
        }
        if (image == nullptr) return std::nullopt;
        std::optional<std::span<const std::uint8_t>> picture;
        if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
            const auto* pixels = reinterpret_cast<const std::uint8_t*>(image->data);
            if (!owned && same_size(area) && image->bytes_per_line == int(area.width * 4)) {
                picture = std::span(pixels, std::size_t{area.width} * area.height * 4);  // the shared image itself
            } else {
                buffer_.resize(std::size_t{area.picture_width} * area.picture_height * 4);
                scale_picture(pixels, image->bytes_per_line, area, buffer_);
                picture = std::span<const std::uint8_t>(buffer_);
            }
        }
        if (owned) XDestroyImage(image);
        return picture;
    }

private:
    x11::DisplayPtr connection_;
    Display* display_;
    bool shared_tried_ = false;
    std::unique_ptr<SharedImage> shared_;
    std::vector<std::uint8_t> buffer_;
};

class VirtualScreenCopier final : public ScreenCopier {
public:
    std::optional<std::span<const std::uint8_t>> copy(const CaptureArea& area) override {
        auto screen = simulated_machine::virtual_screen();
        if (!screen || !inside(area, screen->width, screen->height)) return std::nullopt;
        const int stride = static_cast<int>(screen->width * 4);
        const std::uint8_t* origin = screen->pixels.data() + std::size_t(area.y) * stride + std::size_t(area.x) * 4;
        buffer_.resize(std::size_t{area.picture_width} * area.picture_height * 4);
        scale_picture(origin, stride, area, buffer_);
        return std::span<const std::uint8_t>(buffer_);
    }

private:
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

void scale_picture(const std::uint8_t* source, int source_stride, const CaptureArea& area,
                   std::span<std::uint8_t> picture) {
    const int out_stride = static_cast<int>(area.picture_width * 4);
    if (same_size(area)) {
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
    // Failed requests (an area off the screen) come back as failures, not as an exit.
    x11::DisplayPtr display = x11::open_display();
    if (!display) return nullptr;
    return std::make_unique<XScreenCopier>(std::move(display));
}

}  // namespace quillmarsh::platform
