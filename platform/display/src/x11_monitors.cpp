#include "quillmarsh/platform/x11_monitors.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include <X11/extensions/Xrandr.h>

#include "quillmarsh/platform/x11_display.hpp"

namespace quillmarsh::platform::x11 {

namespace {

struct MonitorCrtc {
    XRRScreenResources* resources = nullptr;
    RRCrtc crtc = 0;
    XRRCrtcInfo* info = nullptr;
    XRROutputInfo* output = nullptr;
    std::uint32_t depth = 24;
    ~MonitorCrtc() {
        if (output != nullptr) XRRFreeOutputInfo(output);
        if (info != nullptr) XRRFreeCrtcInfo(info);
        if (resources != nullptr) XRRFreeScreenResources(resources);
    }
};

std::optional<std::size_t> monitor_index(const std::string& device) {
    constexpr std::string_view prefix = "\\\\.\\DISPLAY";
    if (!device.starts_with(prefix)) return std::nullopt;
    try {
        const unsigned long n = std::stoul(device.substr(prefix.size()));
        if (n == 0) return std::nullopt;
        return n - 1;
    } catch (...) {
        return std::nullopt;
    }
}

// The CRTC showing the monitor's first output.
bool find_crtc(Display* dpy, const std::string& device, MonitorCrtc& out) {
    const auto index = monitor_index(device);
    if (!index) return false;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    if (monitors == nullptr) return false;
    RROutput output = 0;
    if (*index < static_cast<std::size_t>(count) && monitors[*index].noutput > 0) output = monitors[*index].outputs[0];
    XRRFreeMonitors(monitors);
    if (output == 0) return false;
    out.resources = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    if (out.resources == nullptr) return false;
    out.output = XRRGetOutputInfo(dpy, out.resources, output);
    if (out.output == nullptr || out.output->crtc == 0) return false;
    out.crtc = out.output->crtc;
    out.info = XRRGetCrtcInfo(dpy, out.resources, out.crtc);
    out.depth = static_cast<std::uint32_t>(DefaultDepth(dpy, DefaultScreen(dpy)));
    return out.info != nullptr;
}

const XRRModeInfo* mode_info(const XRRScreenResources* resources, RRMode id) {
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].id == id) return &resources->modes[i];
    }
    return nullptr;
}

displays::DeviceMode device_mode(const XRRModeInfo& mode, std::uint32_t depth, std::int32_t x, std::int32_t y) {
    const double frames = static_cast<double>(mode.hTotal) * mode.vTotal;
    const auto frequency = frames > 0 ? static_cast<std::uint32_t>(mode.dotClock / frames + 0.5) : 60u;
    return displays::DeviceMode{.bits_per_pixel = depth == 24 ? 32u : depth,
                                .width = mode.width,
                                .height = mode.height,
                                .frequency = frequency,
                                .display_flags = (mode.modeFlags & RR_Interlace) != 0 ? displays::kDmInterlaced : 0u,
                                .x = x,
                                .y = y};
}

// The CRTC mode each monitor had when first read: what a restore returns to. Under the extensions lock.
std::map<std::string, RRMode>& stored_modes() {
    static std::map<std::string, RRMode> modes;
    return modes;
}

}  // namespace

void mark_primary_where_none(std::vector<XMonitor>& monitors) {
    if (monitors.empty() || std::any_of(monitors.begin(), monitors.end(), [](const XMonitor& m) { return m.primary; })) return;
    auto at_origin = std::find_if(monitors.begin(), monitors.end(), [](const XMonitor& m) { return m.rect.left == 0 && m.rect.top == 0; });
    (at_origin != monitors.end() ? *at_origin : monitors.front()).primary = true;
}

std::vector<XMonitor> list_monitors_on(Display* dpy) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    std::vector<XMonitor> out;
    for (int i = 0; i < count; ++i) {
        const auto& m = monitors[i];
        XMonitor monitor{.device_name = "\\\\.\\DISPLAY" + std::to_string(i + 1),
                         .rect = {m.x, m.y, m.x + m.width, m.y + m.height},
                         .primary = m.primary != 0};
        if (char* name = m.name != None ? XGetAtomName(dpy, m.name) : nullptr) {
            monitor.friendly_name = name;
            XFree(name);
        }
        out.push_back(std::move(monitor));
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    mark_primary_where_none(out);
    return out;
}

namespace {

std::optional<displays::DeviceMode> current_mode_on(Display* dpy, const std::string& device) {
    const auto monitors = list_monitors_on(dpy);
    const auto index = monitor_index(device);
    if (!index || *index >= monitors.size()) return std::nullopt;
    const auto& r = monitors[*index].rect;
    const auto width = static_cast<std::uint32_t>(r.right - r.left);
    const auto height = static_cast<std::uint32_t>(r.bottom - r.top);
    MonitorCrtc crtc;
    // A monitor that is only a part of its CRTC's picture shows its own rectangle.
    if (!find_crtc(dpy, device, crtc) || crtc.info->width != width || crtc.info->height != height) {
        return displays::DeviceMode{.width = width, .height = height, .x = r.left, .y = r.top};
    }
    const XRRModeInfo* mode = mode_info(crtc.resources, crtc.info->mode);
    if (mode == nullptr) return std::nullopt;
    stored_modes().emplace(device, crtc.info->mode);
    return device_mode(*mode, crtc.depth, crtc.info->x, crtc.info->y);
}

}  // namespace

std::optional<std::vector<XMonitor>> list_x_monitors() {
    auto lock = lock_extensions();
    Display* dpy = query_display();
    if (dpy == nullptr) return std::nullopt;
    return list_monitors_on(dpy);
}

std::optional<displays::DeviceMode> x_current_mode(const std::string& device) {
    auto lock = lock_extensions();
    Display* dpy = query_display();
    if (dpy == nullptr) return std::nullopt;
    return current_mode_on(dpy, device);
}

std::optional<displays::DeviceMode> x_mode(const std::string& device, std::uint32_t number) {
    auto lock = lock_extensions();
    Display* dpy = query_display();
    if (dpy == nullptr) return std::nullopt;
    MonitorCrtc crtc;
    if (!find_crtc(dpy, device, crtc) || number >= static_cast<std::uint32_t>(crtc.output->nmode)) {
        return std::nullopt;
    }
    // A monitor that is only a part of its CRTC's picture has no modes of its own.
    auto current = current_mode_on(dpy, device);
    if (!current || current->width != crtc.info->width || current->height != crtc.info->height) return std::nullopt;
    const XRRModeInfo* mode = mode_info(crtc.resources, crtc.output->modes[number]);
    if (mode == nullptr) return std::nullopt;
    return device_mode(*mode, crtc.depth, crtc.info->x, crtc.info->y);
}

int x_change_mode(const std::string& device, const displays::DeviceMode* wanted) {
    auto lock = lock_extensions();
    Display* dpy = query_display();
    if (dpy == nullptr) return displays::kDispChangeFailed;
    MonitorCrtc crtc;
    if (!find_crtc(dpy, device, crtc)) return displays::kDispChangeFailed;
    RRMode chosen = 0;
    if (wanted == nullptr) {
        auto it = stored_modes().find(device);
        chosen = it != stored_modes().end() ? it->second : crtc.info->mode;
    } else {
        stored_modes().emplace(device, crtc.info->mode);
        for (int i = 0; i < crtc.output->nmode && chosen == 0; ++i) {
            const XRRModeInfo* mode = mode_info(crtc.resources, crtc.output->modes[i]);
            if (mode == nullptr) continue;
            const auto candidate = device_mode(*mode, crtc.depth, 0, 0);
            if (candidate.width == wanted->width && candidate.height == wanted->height &&
                candidate.frequency == wanted->frequency) {
                chosen = mode->id;
            }
        }
        if (chosen == 0) return displays::kDispChangeBadMode;
    }
    const Status status = XRRSetCrtcConfig(dpy, crtc.resources, crtc.crtc, CurrentTime, crtc.info->x,
                                           crtc.info->y, chosen, crtc.info->rotation, crtc.info->outputs,
                                           crtc.info->noutput);
    XSync(dpy, False);
    return status == RRSetConfigSuccess ? displays::kDispChangeSuccessful : displays::kDispChangeFailed;
}

}  // namespace quillmarsh::platform::x11
