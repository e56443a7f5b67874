#include <gtest/gtest.h>
#include <poll.h>

#include "input/raw_motion_feed.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
// After gtest: Xlib's None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef PointerWindow  // X's name for "the pointer's window", not ours

namespace quillmarsh::viewer::input {
namespace {

namespace in = records::input;

// The window around a video that fills it, focused, the cursor over it.
class FullVideoWindow final : public PointerWindow {
public:
    VideoArea video_area() override { return {0, 0, 640, 480}; }
    bool shell_takes_move(double, double, bool) override { return false; }
    bool shell_takes_button(bool, double, double, std::uint8_t) override { return false; }
    bool shell_takes_wheel(double, double) override { return false; }
    void reveal() override {}
    bool has_focus() override { return true; }
    void focus() override {}
    bool holds_capture() override { return captured; }
    void capture() override { captured = true; }
    void release_capture() override { captured = false; }
    bool focused_foreground() override { return true; }
    std::optional<std::pair<double, double>> cursor_client_position() override { return std::pair{320.0, 240.0}; }
    bool held_by_interface() override { return false; }
    std::int64_t clock_ms() override { return 1000; }
    void apply_pointer_mode(bool) override {}
    bool captured = false;
};

TEST(RelativeMotionUnderXvfb, ClickLocksAndXTestMotionArrivesAsRelativeMoves) {
    log::Capture capture;
    auto xvfb = test_support::Xvfb::start();
    ASSERT_TRUE(xvfb);
    auto source = platform::raw_motion::RawMotionSource::open(xvfb->display());
    ASSERT_TRUE(source) << source.error().chain_text();

    FullVideoWindow window;
    std::vector<records::InputMessage> sent;
    InputSender sender([&](records::InputMessage m) { sent.push_back(std::move(m)); });
    Pointer pointer(window, sender);
    pointer.set_mouse_mode("relative");
    pointer.handle_button({1, true, 320, 240});
    pointer.handle_button({1, false, 320, 240});
    ASSERT_TRUE(pointer.locked());
    ASSERT_TRUE(pointer.relative());

    Display* display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    XTestFakeRelativeMotionEvent(display, 7, -4, 0);
    XSync(display, False);
    for (int i = 0; i < 50 && !std::holds_alternative<in::MouseRelative>(sent.back()); ++i) {
        pollfd p{(*source)->fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        feed_raw_motion(**source, pointer);
    }
    XCloseDisplay(display);
    EXPECT_EQ(sent, (std::vector<records::InputMessage>{in::MouseMove{0.5, 0.5}, in::MouseDown{0, 0.5, 0.5},
                                                        in::MouseUp{0, -1, -1}, in::MouseRelative{7, -4}}));
}

// Pinned, the window hears no clicks: the device's own edges come as buttons and wheel notches.
TEST(RelativeMotionUnderXvfb, PinnedClicksAndTheWheelComeFromTheDevice) {
    auto xvfb = test_support::Xvfb::start();
    ASSERT_TRUE(xvfb);
    auto source = platform::raw_motion::RawMotionSource::open(xvfb->display());
    ASSERT_TRUE(source) << source.error().chain_text();
    FullVideoWindow window;
    std::vector<records::InputMessage> sent;
    InputSender sender([&](records::InputMessage m) { sent.push_back(std::move(m)); });
    Pointer pointer(window, sender);
    pointer.set_mouse_mode("relative");
    pointer.handle_button({1, true, 320, 240});
    pointer.handle_button({1, false, 320, 240});
    ASSERT_TRUE(pointer.relative());
    sent.clear();
    ASSERT_TRUE((*source)->pin_pointer());

    Display* display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    for (unsigned button : {3u, 5u}) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    XSync(display, False);
    for (int i = 0; i < 50 && sent.size() < 3; ++i) {
        pollfd p{(*source)->fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        feed_raw_buttons(**source, pointer, {320, 240});
    }
    XCloseDisplay(display);
    EXPECT_EQ(sent, (std::vector<records::InputMessage>{in::MouseDown{2, -1, -1}, in::MouseUp{2, -1, -1}, in::Wheel{0, 40}}));
}

}  // namespace
}  // namespace quillmarsh::viewer::input
