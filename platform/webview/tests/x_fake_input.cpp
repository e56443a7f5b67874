#include "x_fake_input.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quillmarsh::platform::webview::testing_input {
namespace {

Display* display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

}  // namespace

void click(int x, int y) {
    XTestFakeMotionEvent(display(), 0, x, y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

void key(const std::string& name, bool press) {
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XStringToKeysym(name.c_str())), press ? True : False,
                      CurrentTime);
    XFlush(display());
}

void focus_window(void* gtk_widget) {
    XSetInputFocus(display(), GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gtk_widget))), RevertToParent, CurrentTime);
    XFlush(display());
}

}  // namespace quillmarsh::platform::webview::testing_input
