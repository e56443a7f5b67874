// The input desktop on a private Xvfb: the sign-in screen's while the screen saver is forced on,
// the normal one once it is reset, and a simulated desktop above both.

#include <gtest/gtest.h>

// After gtest, whose names the X macros take.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <memory>

#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::platform {
namespace {

void force_saver(Display* display, bool on) {
    XForceScreenSaver(display, on ? ScreenSaverActive : ScreenSaverReset);
    XSync(display, False);
}

TEST(InputDesktop, TheScreenSaverOnIsTheSignInDesktopAndASimulatedOneComesFirst) {
    auto xvfb = test_support::Xvfb::start();
    ASSERT_TRUE(xvfb);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(xvfb->display().c_str()), XCloseDisplay);
    ASSERT_NE(connection, nullptr);
    // Another client holds the saver off, as the host does while it streams: a forced saver still counts.
    XScreenSaverSuspend(connection.get(), True);

    EXPECT_FALSE(display_locked());
    EXPECT_EQ(query_input_desktop().name, "Default");
    force_saver(connection.get(), true);
    EXPECT_TRUE(display_locked());
    EXPECT_TRUE(query_input_desktop().opened);
    EXPECT_EQ(query_input_desktop().name, "Winlogon");

    simulate_input_desktop({true, "Default"});
    EXPECT_EQ(query_input_desktop().name, "Default") << "a simulated desktop answers first";
    EXPECT_TRUE(display_locked());

    force_saver(connection.get(), false);
    EXPECT_FALSE(display_locked());
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(display_locked()) << "no display, no lock";
}

}  // namespace
}  // namespace quillmarsh::platform
