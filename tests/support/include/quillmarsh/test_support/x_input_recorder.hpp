#pragma once

// An X client that records what reached the display through a focused full-screen window:
// pointer motion, button presses and releases, and the text of key presses. X headers stay in the .cpp.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quillmarsh::test_support {

struct XRecordedEvent {
    enum class Kind { Motion, Button, Release, Key } kind = Kind::Motion;
    int x = 0, y = 0;
    unsigned button = 0;
    std::string text;  // UTF-8 of a key press
    unsigned modifiers = 0;  // X modifier bits held at a key press (ShiftMask, ControlMask, Mod4Mask, ...)
};

class XInputRecorder {
public:
    static std::optional<XInputRecorder> open(const std::string& display);
    XInputRecorder(XInputRecorder&&) noexcept;
    XInputRecorder& operator=(XInputRecorder&&) noexcept;
    ~XInputRecorder();

    // The next event of that kind, skipping others; none when none comes before the event deadline.
    std::optional<XRecordedEvent> next(XRecordedEvent::Kind kind);
    // The same within `patience`.
    std::optional<XRecordedEvent> next(XRecordedEvent::Kind kind, std::chrono::milliseconds patience);

private:
    struct State;
    explicit XInputRecorder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quillmarsh::test_support
