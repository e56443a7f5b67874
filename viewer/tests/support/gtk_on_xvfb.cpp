#include "support/gtk_on_xvfb.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <vector>

namespace quillmarsh::viewer::testing {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

bool gtk_opened(const std::string& name) {
    GSList* displays = gdk_display_manager_list_displays(gdk_display_manager_get());
    bool found = false;
    for (GSList* at = displays; at && !found; at = at->next) found = name == gdk_display_get_name(GDK_DISPLAY(at->data));
    g_slist_free(displays);
    return found;
}

// Servers whose displays GTK still holds; they stop when the process ends.
std::vector<test_support::Xvfb>& held_servers() {
    static std::vector<test_support::Xvfb> servers;
    return servers;
}

}  // namespace

std::unique_ptr<GtkOnXvfb> GtkOnXvfb::start(int width, int height) {
    auto xvfb = test_support::Xvfb::start(width, height);
    if (!xvfb) return nullptr;
    return std::unique_ptr<GtkOnXvfb>(new GtkOnXvfb(std::move(*xvfb)));
}

GtkOnXvfb::GtkOnXvfb(test_support::Xvfb xvfb)
    : xvfb_(std::move(xvfb)),
      display_(xvfb_->display()),
      display_before_(environment("DISPLAY")),
      backend_before_(environment("GDK_BACKEND")) {
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // GTK started by an earlier test stays on that test's display unless told otherwise.
    if (gdk_display_get_default()) {
        if (GdkDisplay* opened = gdk_display_open(display_.c_str())) {
            gdk_display_manager_set_default_display(gdk_display_manager_get(), opened);
        }
    }
}

GtkOnXvfb::~GtkOnXvfb() {
    if (gtk_opened(display_)) held_servers().push_back(std::move(*xvfb_));
    restore("DISPLAY", display_before_);
    restore("GDK_BACKEND", backend_before_);
}

}  // namespace quillmarsh::viewer::testing
