#pragma once

// Drives an X display as a user would, through XTest: focus a window (there is no window manager),
// move the pointer over it, press buttons and keys. X headers stay in the .cpp.

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillmarsh::test_support {

class XTestDriver {
public:
    static std::optional<XTestDriver> open(const std::string& display);
    XTestDriver(XTestDriver&&) noexcept;
    XTestDriver& operator=(XTestDriver&&) noexcept;
    ~XTestDriver();

    // Raises the window and gives it the keyboard focus.
    void focus(unsigned long window);
    // The window's top left corner on the screen.
    std::pair<int, int> origin(unsigned long window);
    // To a point of the screen, in one step.
    void move_to(int x, int y);
    // By a distance, as a mouse moves.
    void move_by(int dx, int dy);
    void button(unsigned button, bool down);
    // The key that types this keysym name ("a", "Shift_L").
    void key(const std::string& keysym, bool down);

private:
    struct State;
    explicit XTestDriver(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quillmarsh::test_support
