#include "x11_windows.hpp"

#include <algorithm>

#include <X11/Xutil.h>

#include "quillmarsh/platform/x11_display.hpp"

namespace quillmarsh::platform::x11 {

namespace {

std::string class_of(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return {};
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

}  // namespace

std::optional<std::vector<windows::WindowHandle>> x_top_level_windows() {
    auto lock = lock_extensions();
    Display* display = query_display();
    if (display == nullptr) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<windows::WindowHandle> out;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return out;
    // XQueryTree lists bottom first.
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
        // Menus and pop-ups place themselves.
        if (attributes.override_redirect || attributes.c_class == InputOnly) continue;
        out.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return out;
}

std::optional<windows::WindowInfo> x_window_info(windows::WindowHandle window) {
    auto lock = lock_extensions();
    Display* display = query_display();
    if (display == nullptr) return std::nullopt;
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) == 0) return std::nullopt;
    // The root's children: x and y are the outer corner on the screen, the border lies around the size.
    const int outer_w = a.width + 2 * a.border_width, outer_h = a.height + 2 * a.border_width;
    return windows::WindowInfo{.visible = a.map_state == IsViewable,
                               .class_name = class_of(display, window),
                               .rect = {a.x, a.y, a.x + outer_w, a.y + outer_h}};
}

bool x_move_window(windows::WindowHandle window, displays::Rect rect) {
    auto lock = lock_extensions();
    Display* display = query_display();
    if (display == nullptr) return false;
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) == 0) return false;
    const int width = std::max(1, rect.right - rect.left - 2 * a.border_width);
    const int height = std::max(1, rect.bottom - rect.top - 2 * a.border_width);
    XMoveResizeWindow(display, window, rect.left, rect.top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    return true;
}

}  // namespace quillmarsh::platform::x11
