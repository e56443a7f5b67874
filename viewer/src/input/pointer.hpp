#pragma once

// The window's mouse: absolute positions inside the video, relative motion while the pointer is
// pinned and hidden, buttons, the wheel, and the decision between the two pointer modes. The
// window's event layer feeds it the events below; the platform side sits behind PointerWindow.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "input/button_tracker.hpp"
#include "input/input_sender.hpp"
#include "input/pointer_mode.hpp"

namespace quillmarsh::viewer::input {

// Client pixels.
struct PointerMotion {
    double x = 0, y = 0;
    bool buttons_held = false;
};
struct PointerButton {
    std::uint32_t x_button = 1;
    bool down = false;
    double x = 0, y = 0;
};
struct PointerScroll {
    enum class Direction { Up, Down, Left, Right, Smooth };
    Direction direction = Direction::Smooth;
    double dx = 0, dy = 0;  // smooth steps, in notches (down and right positive)
};
struct RawMotion {
    double dx = 0, dy = 0;
};

struct VideoArea {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// A wheel step in DOM wheel units: 40 to a notch, up and left negative.
std::pair<double, double> wheel_delta(const PointerScroll& scroll);
// The position as fractions of the video area, each held within 0..1.
std::pair<double, double> video_fraction(double x, double y, const VideoArea& area);

class PointerWindow {
public:
    virtual ~PointerWindow() = default;
    virtual VideoArea video_area() = 0;
    // The shell's own view handling (drag, zoom); true when it took the event.
    virtual bool shell_takes_move(double x, double y, bool buttons_held) = 0;
    virtual bool shell_takes_button(bool down, double x, double y, std::uint8_t button) = 0;
    virtual bool shell_takes_wheel(double dx, double dy) = 0;
    // The shell's reaction to a press in the window, then its interface-load step.
    virtual void reveal() = 0;
    virtual bool has_focus() = 0;
    virtual void focus() = 0;
    virtual bool holds_capture() = 0;
    virtual void capture() = 0;
    virtual void release_capture() = 0;
    virtual bool focused_foreground() = 0;
    virtual std::optional<std::pair<double, double>> cursor_client_position() = 0;
    virtual bool held_by_interface() = 0;
    virtual std::int64_t clock_ms() = 0;
    // Raw motion, confinement and a blank cursor on or off.
    virtual void apply_pointer_mode(bool relative) = 0;
};

class Pointer {
public:
    Pointer(PointerWindow& window, InputSender& sender) : window_(window), sender_(sender) {}

    void handle_motion(const PointerMotion& motion);
    // From the window, or from the page's pointer action (`from_window` false) with a DOM button.
    void handle_mouse_button(std::uint8_t button, bool down, double x, double y, bool from_window);
    // The page's pointer move, in client pixels: an absolute position unless the pointer is relative.
    void handle_page_motion(double x, double y);
    void handle_button(const PointerButton& button);
    void handle_scroll(const PointerScroll& scroll);
    void handle_raw_motion(const RawMotion& motion);
    // Forgets the held buttons, ends a right drag and the capture; the caller sends their releases.
    std::set<std::uint8_t> take_buttons();
    // The held buttons, still held afterwards.
    std::set<std::uint8_t> held_buttons();
    void refresh_window_state();
    void set_pointer_mode(bool relative);
    // The user let go of the pointer: no automatic relative mode until the next click in the video.
    // The caller releases the held buttons first.
    void release_pointer();

    // mouseMode "auto", "relative" or "absolute".
    void set_mouse_mode(std::string_view mode);
    // The host hid or showed its cursor; the dwell starts again.
    void set_host_cursor_hidden(bool hidden);
    bool relative() const { return relative_.load(); }
    bool locked() const { return locked_; }

private:
    PointerWindow& window_;
    InputSender& sender_;
    std::atomic<bool> relative_{false};
    std::atomic<bool> host_cursor_hidden_{false};
    std::atomic<std::int64_t> entered_at_{0};
    bool locked_ = false, released_ = false, right_drag_ = false;
    bool auto_mode_ = true, click_locks_ = false;
    std::mutex buttons_lock_;
    ButtonTracker buttons_;
};

}  // namespace quillmarsh::viewer::input
