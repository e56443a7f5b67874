#include "focus_without_window_manager.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quillmarsh::platform::window {
namespace {

void take_focus(GtkWidget* widget, guint32 time) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    if (focus != PointerRoot && focus != None) return;  // someone gives the focus: theirs to give
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(x, GDK_WINDOW_XID(window), RevertToPointerRoot, time);
    gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean on_enter(GtkWidget* widget, GdkEventCrossing* e, gpointer) {
    if (e->mode == GDK_CROSSING_NORMAL && e->detail != GDK_NOTIFY_INFERIOR) take_focus(widget, e->time);
    return FALSE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* e, gpointer) {
    if (e->type == GDK_BUTTON_PRESS) take_focus(widget, e->time);
    return FALSE;
}

}  // namespace

void take_focus_without_window_manager(GtkWidget* window) {
    gtk_widget_add_events(window, GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "enter-notify-event", G_CALLBACK(on_enter), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), nullptr);
}

}  // namespace quillmarsh::platform::window
