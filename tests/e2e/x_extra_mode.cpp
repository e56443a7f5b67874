#include "x_extra_mode.hpp"

#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quillmarsh::e2e {

std::unique_ptr<XExtraMode> XExtraMode::add(const std::string& display, unsigned width, unsigned height) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return nullptr;
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
    if (resources == nullptr || resources->noutput == 0) {
        if (resources != nullptr) XRRFreeScreenResources(resources);
        XCloseDisplay(d);
        return nullptr;
    }
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo mode{};
    mode.width = width;
    mode.height = height;
    mode.hTotal = width;
    mode.vTotal = height;
    mode.dotClock = static_cast<unsigned long>(width) * height * 60;  // 60 Hz
    mode.name = name.data();
    mode.nameLength = static_cast<unsigned>(name.size());
    XRRAddOutputMode(d, resources->outputs[0], XRRCreateMode(d, root, &mode));
    XRRFreeScreenResources(resources);
    XSync(d, False);
    return std::unique_ptr<XExtraMode>(new XExtraMode(d));
}

XExtraMode::~XExtraMode() { XCloseDisplay(static_cast<Display*>(display_)); }

}  // namespace quillmarsh::e2e
