#pragma once

// A Pointer on a window that has the focus and the foreground, with what it sends recorded; the test
// sets the window's video area, cursor and clock.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "input/pointer.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::input::testing {

class FakePointerWindow final : public PointerWindow {
public:
    VideoArea area{100, 50, 800, 600};
    std::int64_t now = 1000;
    std::optional<std::pair<double, double>> cursor;
    bool capture_held = false;
    std::vector<bool> modes;

    VideoArea video_area() override { return area; }
    bool shell_takes_move(double, double, bool) override { return false; }
    bool shell_takes_button(bool, double, double, std::uint8_t) override { return false; }
    bool shell_takes_wheel(double, double) override { return false; }
    void reveal() override {}
    bool has_focus() override { return true; }
    void focus() override {}
    bool holds_capture() override { return capture_held; }
    void capture() override { capture_held = true; }
    void release_capture() override { capture_held = false; }
    bool focused_foreground() override { return true; }
    std::optional<std::pair<double, double>> cursor_client_position() override { return cursor; }
    bool held_by_interface() override { return false; }
    std::int64_t clock_ms() override { return now; }
    void apply_pointer_mode(bool relative) override { modes.push_back(relative); }
};

struct PointerRig {
    log::Capture capture;
    FakePointerWindow window;
    std::vector<records::InputMessage> sent;
    InputSender sender{[this](records::InputMessage m) { sent.push_back(std::move(m)); }};
    Pointer pointer{window, sender};
    void move(double x, double y) {
        window.cursor = std::pair{x, y};
        pointer.handle_motion({x, y, false});
    }
};

}  // namespace quillmarsh::viewer::input::testing
