#pragma once

// The X server's own screen saver, seen from a connection of the test's (X headers stay in the .cpp).

#include <string>

namespace quillmarsh::e2e {

// Sets the saver's idle time (as `xset s seconds` does); false when the display cannot be opened.
bool set_screen_saver_timeout(const std::string& display, int seconds);
// Whether the saver is running now (XScreenSaverQueryInfo).
bool screen_saver_on(const std::string& display);
// Forces the saver on or resets it, as `xset s activate` and `xset s reset` do; false when the
// display cannot be opened.
bool force_screen_saver(const std::string& display, bool on);

}  // namespace quillmarsh::e2e
