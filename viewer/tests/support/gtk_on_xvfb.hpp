#pragma once

// A private Xvfb that this process's GTK draws on for one test. GTK keeps every display it opens for the
// whole process and ends the process when one's server goes away; closing a display leaves cairo's caches
// behind. So the scope makes its server GTK's default display, and a server GTK has opened lives until the
// process ends; DISPLAY and GDK_BACKEND are put back as they were.

#include <memory>
#include <optional>
#include <string>

#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::viewer::testing {

class GtkOnXvfb {
public:
    // None when Xvfb does not come up.
    static std::unique_ptr<GtkOnXvfb> start(int width, int height);

    GtkOnXvfb(const GtkOnXvfb&) = delete;
    GtkOnXvfb& operator=(const GtkOnXvfb&) = delete;
    ~GtkOnXvfb();

    // ":N", as DISPLAY now says.
    const std::string& display() const { return display_; }

private:
    explicit GtkOnXvfb(test_support::Xvfb xvfb);
    std::optional<test_support::Xvfb> xvfb_;
    std::string display_;
    std::optional<std::string> display_before_;
    std::optional<std::string> backend_before_;
};

}  // namespace quillmarsh::viewer::testing
