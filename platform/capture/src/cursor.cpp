#include "quillmarsh/platform/cursor.hpp"

#include <map>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "quillmarsh/platform/x11_display.hpp"

namespace quillmarsh::platform::cursor {

namespace {

struct State {
    std::mutex mutex;
    std::optional<SimulatedCursor> simulated;
    std::map<BitmapHandle, std::optional<Bitmap>> bitmaps;  // none: unreadable
    BitmapHandle next = 1;
};

State& state() {
    static State s;
    return s;
}

BitmapHandle keep_locked(State& s, std::optional<Bitmap> bitmap) {
    const BitmapHandle handle = s.next++;
    s.bitmaps.emplace(handle, std::move(bitmap));
    return handle;
}

// XFixes pixels are premultiplied ARGB; the bitmap keeps straight alpha.
Bitmap x_cursor_bitmap(const XFixesCursorImage& image) {
    Bitmap out{image.width, image.height, std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 4)};
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
        const auto argb = static_cast<std::uint32_t>(image.pixels[i]);
        const std::uint32_t a = argb >> 24;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = (argb >> (8 * c)) & 0xFF;
            out.pixels[i * 4 + c] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
        }
        out.pixels[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

}  // namespace

std::optional<CursorInfo> get_cursor_info() {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.simulated) return s.simulated->info;
    }
    auto lock = x11::lock_extensions();
    Display* dpy = x11::query_display();
    if (dpy == nullptr) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(dpy);
    if (image == nullptr) return std::nullopt;
    CursorInfo info{image->cursor_serial, true};
    XFree(image);
    return info;
}

std::optional<IconInfo> get_icon_info(std::uint64_t handle) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.simulated) {
            const auto& sim = *s.simulated;
            if (!sim.hot_x || !sim.hot_y) return std::nullopt;
            IconInfo info{*sim.hot_x, *sim.hot_y};
            if (sim.color) info.color = keep_locked(s, sim.color_unreadable ? std::nullopt : sim.color);
            if (sim.mask) info.mask = keep_locked(s, sim.mask_unreadable ? std::nullopt : sim.mask);
            return info;
        }
    }
    auto lock = x11::lock_extensions();
    Display* dpy = x11::query_display();
    if (dpy == nullptr) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(dpy);
    if (image == nullptr) return std::nullopt;
    std::optional<IconInfo> info;
    if (image->cursor_serial == handle) {
        std::lock_guard lock(s.mutex);
        info = IconInfo{image->xhot, image->yhot, keep_locked(s, x_cursor_bitmap(*image)), std::nullopt};
    }
    XFree(image);
    return info;
}

std::optional<Bitmap> read_bitmap(BitmapHandle bitmap) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.bitmaps.find(bitmap);
    if (it == s.bitmaps.end()) return std::nullopt;
    return it->second;
}

void delete_bitmap(BitmapHandle bitmap) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.bitmaps.erase(bitmap);
}

std::int32_t screen_logical_dpi() {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.simulated) return s.simulated->dpi;
    }
    auto lock = x11::lock_extensions();
    Display* dpy = x11::query_display();
    if (dpy == nullptr) return 96;
    const int screen = DefaultScreen(dpy);
    const int millimetres = DisplayWidthMM(dpy, screen);
    if (millimetres <= 0) return 0;
    return static_cast<std::int32_t>(DisplayWidth(dpy, screen) * 25.4 / millimetres + 0.5);
}

std::optional<PointerPosition> physical_cursor_pos() {
    auto lock = x11::lock_extensions();
    Display* dpy = x11::query_display();
    if (dpy == nullptr) return std::nullopt;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
        return std::nullopt;
    }
    return PointerPosition{root_x, root_y};
}

void simulate_cursor(std::optional<SimulatedCursor> cursor) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.simulated = std::move(cursor);
}

std::size_t live_bitmaps() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.bitmaps.size();
}

}  // namespace quillmarsh::platform::cursor
