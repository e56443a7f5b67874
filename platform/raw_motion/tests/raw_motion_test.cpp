#include "quillmarsh/platform/raw_motion.hpp"

#include <gtest/gtest.h>
#include <poll.h>
// After gtest: Xlib's None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::platform::raw_motion {
namespace {

TEST(RawMotion, XTestRelativeMotionArrivesAsDeltas) {
    auto xvfb = test_support::Xvfb::start();
    ASSERT_TRUE(xvfb);
    auto source = RawMotionSource::open(xvfb->display());
    ASSERT_TRUE(source) << source.error().chain_text();
    Display* display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, 0, 600, 400, 0);  // at the corner, where the pointer cannot move further
    XSync(display, False);
    XTestFakeRelativeMotionEvent(display, 5, -3, 0);
    XTestFakeRelativeMotionEvent(display, 60, 90, 0);
    XSync(display, False);
    std::vector<RawDelta> deltas;
    for (int i = 0; i < 50 && deltas.size() < 2; ++i) {
        pollfd p{(*source)->fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        for (const RawDelta& d : (*source)->take()) deltas.push_back(d);
    }
    XCloseDisplay(display);
    ASSERT_GE(deltas.size(), 2u);
    EXPECT_EQ(deltas[deltas.size() - 2], (RawDelta{5, -3}));
    EXPECT_EQ(deltas.back(), (RawDelta{60, 90}));
}

TEST(RawMotion, PinnedPointerStaysWhileMotionArrives) {
    auto xvfb = test_support::Xvfb::start();
    ASSERT_TRUE(xvfb);
    auto source = RawMotionSource::open(xvfb->display());
    ASSERT_TRUE(source);
    Display* display = XOpenDisplay(xvfb->display().c_str());
    XTestFakeMotionEvent(display, 0, 200, 150, 0);
    XSync(display, False);
    // XTest's absolute move reports positions, not distances; only the relative ones count here.
    for (int i = 0; i < 50 && (*source)->take().empty(); ++i) {
        pollfd p{(*source)->fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    ASSERT_TRUE((*source)->pin_pointer());
    XTestFakeRelativeMotionEvent(display, 40, 30, 0);
    XSync(display, False);
    std::vector<RawDelta> deltas;
    for (int i = 0; i < 50 && deltas.empty(); ++i) {
        pollfd p{(*source)->fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        deltas = (*source)->take();
    }
    auto pointer_at = [&] {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &buttons);
        return std::pair{x, y};
    };
    EXPECT_EQ(pointer_at(), (std::pair{200, 150}));
    EXPECT_EQ(deltas, (std::vector<RawDelta>{{40, 30}}));
    (*source)->release_pointer();
    XTestFakeRelativeMotionEvent(display, 40, 30, 0);
    XSync(display, False);
    EXPECT_EQ(pointer_at(), (std::pair{240, 180}));
    XCloseDisplay(display);
}

}  // namespace
}  // namespace quillmarsh::platform::raw_motion
