#pragma once

// XTest presses on $DISPLAY, as a user's mouse and keyboard would make them. X headers stay in the .cpp
// (their macros clash with GoogleTest's).

#include <string>

namespace quillmarsh::test_support {

// A left click at a screen point.
void fake_click(int x, int y);
// `keysym` is an X keysym name such as "Control_L" or "s".
void fake_key(const std::string& keysym, bool press);
// Gives the X focus to a window.
void fake_focus(unsigned long x_window);

}  // namespace quillmarsh::test_support
