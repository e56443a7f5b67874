#pragma once

// What the home window's controls say and allow for a HomeView, for the native view; the home page
// (viewer/ui/home/app.js) follows the same rules.

#include <string>

#include "home/home_view.hpp"

namespace quillmarsh::viewer::home {

struct HomeControls {
    std::string status;
    bool sign_in = false;
    bool sign_out = false;
    bool refresh = false;
    bool cancel = false;
};

HomeControls home_controls(const HomeView& view);

// "Name (online)", "Name (offline, last seen 2026-12-17 18:02 UTC)", "Name (opening)".
std::string computer_label(const signal::Computer& computer, bool opening);

}  // namespace quillmarsh::viewer::home
