#include "quillmarsh/platform/raw_motion.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillmarsh::platform::raw_motion {
namespace {

class XiRawMotion final : public RawMotionSource {
public:
    XiRawMotion(Display* display, int opcode) : display_(display), opcode_(opcode) {}
    ~XiRawMotion() override { XCloseDisplay(display_); }

    int fd() const override { return ConnectionNumber(display_); }

    std::vector<RawDelta> take() override {
        std::vector<RawDelta> deltas;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie)) continue;
            if (cookie->evtype == XI_RawMotion) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                RawDelta delta;
                const double* value = raw->raw_values;
                for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
                    if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
                    (axis == 0 ? delta.dx : delta.dy) = *value++;
                }
                if (delta.dx != 0 || delta.dy != 0) deltas.push_back(delta);
            }
            XFreeEventData(display_, cookie);
        }
        return deltas;
    }

private:
    Display* display_;
    int opcode_;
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
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    return std::unique_ptr<RawMotionSource>(new XiRawMotion(display, opcode));
}

}  // namespace quillmarsh::platform::raw_motion
