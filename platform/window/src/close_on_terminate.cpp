#include "quillmarsh/platform/close_on_terminate.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <vector>

namespace quillmarsh::platform::window {
namespace {

// Boxes first: a modal box runs a loop of its own, which would outlast the window under it.
gboolean close_windows(gpointer) {
    std::vector<GtkWindow*> boxes, windows;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        g_object_ref(window);
        (gtk_window_get_transient_for(window) != nullptr ? boxes : windows).push_back(window);
    }
    g_list_free(toplevels);
    for (auto* list : {&boxes, &windows}) {
        for (GtkWindow* window : *list) {
            gtk_window_close(window);
            g_object_unref(window);
        }
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

CloseOnTerminate::CloseOnTerminate() : source_(g_unix_signal_add(SIGTERM, close_windows, nullptr)) {}

CloseOnTerminate::~CloseOnTerminate() {
    if (source_ != 0) g_source_remove(source_);
}

}  // namespace quillmarsh::platform::window
