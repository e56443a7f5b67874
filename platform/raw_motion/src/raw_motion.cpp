#include "quillmarsh/platform/raw_motion.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>

namespace quillmarsh::platform::raw_motion {
namespace {

class XiRawMotion final : public RawMotionSource {
public:
    XiRawMotion(Display* display, int opcode) : display_(display), opcode_(opcode) {}
    ~XiRawMotion() override {
        release_pointer();
        XCloseDisplay(display_);
    }

    Result<void> pin_pointer() override {
        release_pointer();
        Window root = DefaultRootWindow(display_), child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        XQueryPointer(display_, root, &root, &child, &x, &y, &wx, &wy, &buttons);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        pin_ = XCreateWindow(display_, root, x, y, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display_, pin_);
        if (blank_ == 0) {
            static const char empty[1] = {0};
            Pixmap pixmap = XCreateBitmapFromData(display_, root, empty, 1, 1);
            XColor black{};
            blank_ = XCreatePixmapCursor(display_, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(display_, pixmap);
        }
        XSync(display_, False);
        const int grabbed = XGrabPointer(display_, pin_, False, 0, GrabModeAsync, GrabModeAsync, pin_, blank_, CurrentTime);
        if (grabbed != GrabSuccess) {
            release_pointer();
            return fail(grabbed == AlreadyGrabbed ? "the pointer is grabbed by another program" : "the pointer could not be grabbed");
        }
        XSync(display_, False);
        return {};
    }

    void release_pointer() override {
        if (pin_ == 0) return;
        XUngrabPointer(display_, CurrentTime);
        XDestroyWindow(display_, pin_);
        XSync(display_, False);  // released before the caller goes on
        pin_ = 0;
    }

    int fd() const override { return ConnectionNumber(display_); }

    std::vector<RawDelta> take() override {
        read_pending();
        return std::exchange(deltas_, {});
    }

    std::vector<RawButton> take_buttons() override {
        read_pending();
        return std::exchange(buttons_, {});
    }

private:
    void read_pending() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            if (cookie->evtype == XI_RawMotion) {
                RawDelta delta;
                const double* value = raw->raw_values;
                for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
                    if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
                    (axis == 0 ? delta.dx : delta.dy) = *value++;
                }
                if (delta.dx != 0 || delta.dy != 0) deltas_.push_back(delta);
            } else if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
                buttons_.push_back({static_cast<unsigned>(raw->detail), cookie->evtype == XI_RawButtonPress});
            }
            XFreeEventData(display_, cookie);
        }
    }

    Display* display_;
    int opcode_;
    Window pin_ = 0;
    Cursor blank_ = 0;
    std::vector<RawDelta> deltas_;
    std::vector<RawButton> buttons_;
};

}  // namespace

Result<std::unique_ptr<RawMotionSource>> RawMotionSource::open(std::optional<std::string> name) {
    Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (display == nullptr) return fail("cannot open the X display");
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return fail("no XInput 2 on this display");
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    return std::unique_ptr<RawMotionSource>(new XiRawMotion(display, opcode));
}

}  // namespace quillmarsh::platform::raw_motion
