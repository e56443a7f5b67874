#pragma once

// The input desktop (OpenInputDesktop, GetUserObjectInformationW UOI_NAME). This machine's stand-in
// for a locked computer is the X display's screen saver: while it is on, the input desktop is the
// sign-in screen's ("Winlogon"). Unit tests may simulate the desktop instead.

#include <optional>
#include <string>

namespace quillmarsh::platform {

struct InputDesktop {
    bool opened = true;                             // OpenInputDesktop with DESKTOP_READOBJECTS succeeded
    std::optional<std::string> name = "Default";    // none: the name cannot be read
};

// The simulated desktop once a test set one, else the display's.
InputDesktop query_input_desktop();
void simulate_input_desktop(InputDesktop desktop);

// The display is locked: its screen saver is on (`xset s activate` forces it, input or `xset s reset`
// ends it). False without a display. One round trip on the shared query connection.
bool display_locked();

}  // namespace quillmarsh::platform
