#pragma once

// What a user does on an X display, made up with XTest, and the top-level windows a test waits for
// (X headers stay in the .cpp). Without a window manager nobody moves the focus: `focus_window` does.

#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::test_support {

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;  // WM_NAME
    bool override_redirect = false;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

// The viewable children of the root window, bottom to top.
std::vector<TopLevelWindow> viewable_top_level_windows(const std::string& display);

// One press and release of the left button at (x, y) of `window`.
bool click_in_window(const std::string& display, unsigned long window, int x, int y);

// One press and release of the key named as XStringToKeysym names it ("Down", "Return", "Escape").
bool press_key(const std::string& display, const std::string& key);

bool focus_window(const std::string& display, unsigned long window);

}  // namespace quillmarsh::test_support
