#pragma once

// Drives an X display as a user would, through XTest: focus a window (there is no window manager),
// move the pointer over it, press buttons and keys. X headers stay in the .cpp.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // The key that types this keysym name ("a", "Shift_L", "Return"); false when no key types it.
    bool key(const std::string& keysym, bool down);
    // A press and release of that key.
    bool tap(const std::string& keysym) { return key(keysym, true) && key(keysym, false); }

private:
    struct State;
    explicit XTestDriver(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;  // WM_NAME
    bool override_redirect = false;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

// The viewable children of the root window, bottom to top.
std::vector<TopLevelWindow> viewable_top_level_windows(const std::string& display);

// One-call acts on a display of their own connection each.
// One press and release of the left button at (x, y) of `window`.
bool click_in_window(const std::string& display, unsigned long window, int x, int y);
// One press and release of the key named as XStringToKeysym names it ("Down", "Return", "Escape").
bool press_key(const std::string& display, const std::string& key);
bool focus_window(const std::string& display, unsigned long window);

}  // namespace quillmarsh::test_support
