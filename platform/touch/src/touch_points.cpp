#include "quillmarsh/platform/touch_points.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace quillmarsh::platform {
namespace {

std::optional<std::uint32_t> simulated_touches() {
    const char* value = std::getenv("QUILLMARSH_SIMULATED_TOUCH_POINTS");
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    std::uint32_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return count;
}

// The most touches any direct-touch device of the display takes; indirect ones (touchpads) move a pointer.
std::uint32_t display_touches(Display* display) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return 0;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) return 0;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (devices == nullptr) return 0;
    std::uint32_t most = 0;
    for (int d = 0; d < count; ++d) {
        for (int c = 0; c < devices[d].num_classes; ++c) {
            const XIAnyClassInfo* any = devices[d].classes[c];
            if (any->type != XITouchClass) continue;
            const auto* touch = reinterpret_cast<const XITouchClassInfo*>(any);
            if (touch->mode == XIDirectTouch && touch->num_touches > 0) most = std::max(most, static_cast<std::uint32_t>(touch->num_touches));
        }
    }
    XIFreeDeviceInfo(devices);
    return most;
}

}  // namespace

std::uint32_t maximum_touches() {
    if (auto simulated = simulated_touches()) return *simulated;
    if (std::getenv("DISPLAY") == nullptr) return 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    const std::uint32_t touches = display_touches(display);
    XCloseDisplay(display);
    return touches;
}

}  // namespace quillmarsh::platform
