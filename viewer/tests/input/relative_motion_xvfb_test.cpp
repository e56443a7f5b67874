#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <memory>
#include <optional>

#include "input/pointer_rig.hpp"
#include "input/raw_motion_feed.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
// After gtest: Xlib's None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef PointerWindow  // X's name for "the pointer's window", not ours

namespace quillmarsh::viewer::input {
namespace {

namespace in = records::input;

// A pointer made relative and locked by a click in a video that fills its window, on the raw motion
// of an Xvfb's devices, and a client of that display for XTest's events.
class RelativeMotionUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test_support::Xvfb::start();
        ASSERT_TRUE(started);
        xvfb.emplace(std::move(*started));
        auto opened = platform::raw_motion::RawMotionSource::open(xvfb->display());
        ASSERT_TRUE(opened) << opened.error().chain_text();
        source = std::move(*opened);
        rig.window.area = {0, 0, 640, 480};
        rig.window.cursor = std::pair{320.0, 240.0};
        rig.pointer.set_mouse_mode("relative");
        rig.pointer.handle_button({1, true, 320, 240});
        rig.pointer.handle_button({1, false, 320, 240});
        ASSERT_TRUE(rig.pointer.locked());
        ASSERT_TRUE(rig.pointer.relative());
        display = XOpenDisplay(xvfb->display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    // Hands what the source reads on to the pointer through `feed` until `done`, for a second at most.
    void feed_until(const std::function<bool()>& done, const std::function<void()>& feed) {
        XSync(display, False);
        for (int i = 0; i < 50 && !done(); ++i) {
            pollfd p{source->fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            feed();
        }
    }

    std::optional<test_support::Xvfb> xvfb;
    std::unique_ptr<platform::raw_motion::RawMotionSource> source;
    testing::PointerRig rig;
    Display* display = nullptr;
};

TEST_F(RelativeMotionUnderXvfb, ClickLocksAndXTestMotionArrivesAsRelativeMoves) {
    XTestFakeRelativeMotionEvent(display, 7, -4, 0);
    feed_until([&] { return std::holds_alternative<in::MouseRelative>(rig.sent.back()); },
               [&] { feed_raw_motion(*source, rig.pointer); });
    EXPECT_EQ(rig.sent, (std::vector<records::InputMessage>{in::MouseMove{0.5, 0.5}, in::MouseDown{0, 0.5, 0.5},
                                                            in::MouseUp{0, -1, -1}, in::MouseRelative{7, -4}}));
}

// Pinned, the window hears no clicks: the device's own edges come as buttons and wheel notches.
TEST_F(RelativeMotionUnderXvfb, PinnedClicksAndTheWheelComeFromTheDevice) {
    rig.sent.clear();
    ASSERT_TRUE(source->pin_pointer());
    for (unsigned button : {3u, 5u}) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    feed_until([&] { return rig.sent.size() >= 3; }, [&] { feed_raw_buttons(*source, rig.pointer, {320, 240}); });
    EXPECT_EQ(rig.sent, (std::vector<records::InputMessage>{in::MouseDown{2, -1, -1}, in::MouseUp{2, -1, -1}, in::Wheel{0, 40}}));
}

}  // namespace
}  // namespace quillmarsh::viewer::input
