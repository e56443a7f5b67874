#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>

#include "frame_grabber.hpp"
#include "quillmarsh/platform/x11_display.hpp"

namespace quillmarsh::platform::screen_capture {

namespace {

// The shared memory an XShm image is grabbed into, with the texture header in front of it.
class ShmSegment {
public:
    ShmSegment(Display* dpy, std::uint32_t width, std::uint32_t height) : dpy_(dpy) {
        Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
        const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
        image_ = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_, width, height);
        if (image_ == nullptr || image_->bits_per_pixel != 32) return;
        const std::size_t bytes = std::size_t(image_->bytes_per_line) * height;
        info_.shmid = shmget(IPC_PRIVATE, sizeof(QmGpuTextureHeader) + bytes, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        info_.shmaddr = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = nullptr;
            return;
        }
        auto* header = reinterpret_cast<QmGpuTextureHeader*>(info_.shmaddr);
        *header = {QM_GPU_TEXTURE_MAGIC, QM_GPU_FORMAT_B8G8R8A8_UNORM, width, height,
                   static_cast<std::uint32_t>(image_->bytes_per_line), 0, bytes};
        image_->data = reinterpret_cast<char*>(qm_gpu_texture_pixels(header));
        info_.readOnly = False;
        attached_ = XShmAttach(dpy, &info_) != 0;
        XSync(dpy, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (attached_) texture_.emplace(d3d11::bgra_picture_desc(width, height), header, nullptr);
    }
    ~ShmSegment() {
        if (attached_) XShmDetach(dpy_, &info_);
        XSync(dpy_, False);
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    }
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    bool ok() const { return texture_.has_value(); }
    XImage* image() const { return image_; }
    const d3d11::Texture& texture() const { return *texture_; }

private:
    Display* dpy_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    std::optional<d3d11::Texture> texture_;
};

// Premultiplied ARGB of the cursor over the grabbed BGRX pixels.
void blend_cursor(Display* dpy, const displays::Rect& monitor, XImage* image) {
    XFixesCursorImage* cursor = nullptr;
    {
        auto lock = x11::lock_extensions();
        cursor = XFixesGetCursorImage(dpy);
    }
    if (cursor == nullptr) return;
    const int left = cursor->x - cursor->xhot - monitor.left;
    const int top = cursor->y - cursor->yhot - monitor.top;
    for (int cy = 0; cy < cursor->height; ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= image->height) continue;
        auto* row = reinterpret_cast<std::uint8_t*>(image->data) + std::size_t(y) * image->bytes_per_line;
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= image->width) continue;
            const auto argb = static_cast<std::uint32_t>(cursor->pixels[cy * cursor->width + cx]);
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            std::uint8_t* p = row + std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t source = (argb >> (8 * c)) & 0xFF;
                p[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source + p[c] * (255 - alpha) / 255));
            }
        }
    }
    XFree(cursor);
}

class XGrabber final : public FrameGrabber {
public:
    XGrabber(x11::DisplayPtr dpy, CaptureSettings settings) : dpy_(std::move(dpy)), settings_(settings) {}
    ~XGrabber() override {
        auto lock = x11::lock_extensions();
        segment_.reset();
        if (damage_ != 0) XDamageDestroy(dpy_.get(), damage_);
    }

    Result<void> open() {
        auto lock = x11::lock_extensions();
        Display* dpy = dpy_.get();
        int event = 0, error = 0, major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)) return fail("the X display has no shared memory images");
        if (!XDamageQueryExtension(dpy, &damage_event_, &error)) return fail("the X display reports no damage");
        if (!XFixesQueryExtension(dpy, &event, &error)) return fail("the X display has no cursor images");
        if (!XRRQueryExtension(dpy, &randr_event_, &error)) return fail("the X display has no RandR");
        root_ = DefaultRootWindow(dpy);
        XRRSelectInput(dpy, root_, RRScreenChangeNotifyMask);
        damage_ = XDamageCreate(dpy, root_, XDamageReportNonEmpty);
        monitor_ = settings_.monitor;
        monitor_index_ = find_monitor_index(monitor_);
        if (!allocate()) return fail("could not share memory with the X display");
        return {};
    }

    Result<GrabResult> next(int wake_fd, std::chrono::steady_clock::time_point not_before) override {
        Display* dpy = dpy_.get();
        for (;;) {
            drain_events();
            if (x11::connection_lost(dpy)) return GrabResult(ScreenClosed{});  // its server went away
            if (geometry_check_due()) check_geometry();
            const auto now = std::chrono::steady_clock::now();
            if (dirty_ && now >= not_before) return grab();
            int timeout = 250;  // the monitor geometry is re-read at least this often
            if (dirty_) {
                timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(not_before - now).count());
            }
            // Flushing also reads what has arrived into Xlib's queue, which the poll would not see.
            if (XPending(dpy) > 0) continue;
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, std::max(timeout, 0)) < 0 && errno != EINTR) return fail(Error::from_errno(errno));
            if ((fds[1].revents & POLLIN) != 0) {
                std::uint64_t drained = 0;
                (void)!::read(wake_fd, &drained, sizeof drained);
                return GrabResult(Woken{});
            }
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return GrabResult(ScreenClosed{});
        }
    }

private:
    bool allocate() {
        segment_.reset();
        const auto width = static_cast<std::uint32_t>(std::max(1, monitor_.right - monitor_.left));
        const auto height = static_cast<std::uint32_t>(std::max(1, monitor_.bottom - monitor_.top));
        segment_ = std::make_unique<ShmSegment>(dpy_.get(), width, height);
        dirty_ = true;
        return segment_->ok();
    }

    std::optional<int> find_monitor_index(const displays::Rect& rect) {
        auto lock = x11::lock_extensions();
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(dpy_.get(), root_, True, &count);
        std::optional<int> found;
        for (int i = 0; i < count && !found; ++i) {
            const auto& m = monitors[i];
            if (displays::Rect{m.x, m.y, m.x + m.width, m.y + m.height} == rect) found = i;
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
        return found;
    }

    void drain_events() {
        Display* dpy = dpy_.get();
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == damage_event_ + XDamageNotify) {
                dirty_ = true;
            } else if (event.type == randr_event_ + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&event);
                last_geometry_check_ = {};
            }
        }
        if (dirty_) XDamageSubtract(dpy, damage_, None, None);
    }

    bool geometry_check_due() const {
        return std::chrono::steady_clock::now() - last_geometry_check_ >= std::chrono::milliseconds(250);
    }

    // A monitor that changed its size delivers frames of the new size.
    void check_geometry() {
        last_geometry_check_ = std::chrono::steady_clock::now();
        if (!monitor_index_) return;
        auto lock = x11::lock_extensions();
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(dpy_.get(), root_, True, &count);
        if (monitors != nullptr && *monitor_index_ < count) {
            const auto& m = monitors[*monitor_index_];
            const displays::Rect now{m.x, m.y, m.x + m.width, m.y + m.height};
            if (!(now == monitor_)) {
                monitor_ = now;
                allocate();
            }
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }

    Result<GrabResult> grab() {
        dirty_ = false;
        if (!segment_->ok()) return fail("could not share memory with the X display");
        if (!XShmGetImage(dpy_.get(), root_, segment_->image(), monitor_.left, monitor_.top, AllPlanes)) {
            return fail("the X display refused to copy the monitor");
        }
        if (settings_.cursor) blend_cursor(dpy_.get(), monitor_, segment_->image());
        std::optional<std::int64_t> time;
        if (auto counter = query_performance_counter()) time = *counter / 100;
        return GrabResult(Grabbed{&segment_->texture(), time});
    }

    x11::DisplayPtr dpy_;
    CaptureSettings settings_;
    Window root_ = 0;
    Damage damage_ = 0;
    int damage_event_ = 0;
    int randr_event_ = 0;
    displays::Rect monitor_;
    std::optional<int> monitor_index_;
    std::unique_ptr<ShmSegment> segment_;
    bool dirty_ = true;
    std::chrono::steady_clock::time_point last_geometry_check_{};
};

}  // namespace

Result<std::unique_ptr<FrameGrabber>> open_x_grabber(const CaptureSettings& settings) {
    auto dpy = x11::open_display();
    if (!dpy) return fail("there is no X display to capture");
    auto grabber = std::make_unique<XGrabber>(std::move(dpy), settings);
    if (auto opened = grabber->open(); !opened) return fail(std::move(opened.error()));
    return grabber;
}

}  // namespace quillmarsh::platform::screen_capture
